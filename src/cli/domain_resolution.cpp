/*
 * Matches an id, a name or a host against the account's domain list. resolve_domain and
 * domain_for_host both fetch that list through domains_or_report and return a DomainLookup: either
 * a domain, or the exit status of an error already written. with_domain runs an operation on such
 * a result, so callers need not report the failure again.
 */
#include "cli/domain_resolution.h"

#include "api/message_texts.h"
#include "cli/list_fetch.h"
#include "text/escaped_text.h"
#include "zone/international_name.h"

#include <algorithm>

namespace vexora::cli {
namespace {

// Empty text is not an id, so an empty argument goes on to the name lookup.
bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

DomainLookup resolve_domain(const Streams &io, const std::string &argument, bool name_wanted) {
    DomainLookup lookup;
    const bool is_id = all_digits(argument);
    // This path makes no request, so a wrong id is not noticed here, and the name stays empty.
    if (is_id && !name_wanted) {
        lookup.domain = Domain{argument, {}};
        return lookup;
    }
    const std::optional<RowTable> rows = domains_or_report(io, false, lookup.status);
    if (!rows)
        return lookup;
    const std::string wanted = zone::comparable_name(argument);
    for (int r = 0; r < rows->row_count(); ++r) {
        const std::string &id = rows->cell(r, domain_id);
        const std::string &name = rows->cell(r, domain_name);
        // Ids are compared as text, so "007" does not find the id "7".
        if (is_id ? id == argument : zone::comparable_name(name) == wanted) {
            lookup.domain = Domain{id, name, rows->cell(r, domain_status) == texts::domain_paused};
            return lookup;
        }
    }
    lookup.status = report_error(io, exit_refused,
                                 (is_id ? "no domain with the id " : "no domain named ") + tsv_escape(argument) +
                                     " in the account");
    return lookup;
}

int with_domain(const Streams &io, const std::string &argument, bool name_wanted,
                const std::function<int(const Domain &)> &operation) {
    const DomainLookup lookup = resolve_domain(io, argument, name_wanted);
    return lookup.domain ? operation(*lookup.domain) : lookup.status;
}

void warn_paused(const Streams &io, const Domain &domain) {
    io.err << "vexora-cli: warning: " << tsv_escape(domain.name) << " is paused (" << texts::domain_paused
           << "): its records may not be served\n";
}

DomainLookup domain_for_host(const Streams &io, std::string_view host, std::string &relative) {
    DomainLookup lookup;
    std::string_view bare = host;
    if (bare.starts_with("*."))
        bare.remove_prefix(2);
    const std::string wanted = zone::comparable_name(bare);
    size_t found_length = 0;
    const std::optional<RowTable> rows = domains_or_report(io, false, lookup.status);
    if (!rows)
        return lookup;
    for (int r = 0; r < rows->row_count(); ++r) {
        const std::string name = zone::comparable_name(rows->cell(r, domain_name));
        if (lookup.domain && name.size() <= found_length)
            continue;
        std::optional<std::string> labels = zone::name_within(wanted, name);
        if (!labels)
            continue;
        // Written only on a match, so after a failed lookup relative still holds whatever the
        // caller had in it.
        relative = std::move(*labels);
        lookup.domain = Domain{rows->cell(r, domain_id), rows->cell(r, domain_name),
                               rows->cell(r, domain_status) == texts::domain_paused};
        found_length = name.size();
    }
    if (!lookup.domain)
        lookup.status = report_error(io, exit_refused, "no domain of the account matches " + tsv_escape(host));
    return lookup;
}

} // namespace vexora::cli
