#pragma once
// From what the user typed (or certbot set) to one of the account's domains.

#include "cli/exit_status.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vexora::cli {

struct Domain {
    std::string id, name;
    bool paused = false; // as the domain list says; unknown (false) for an id taken as it is
};

// A lookup either finds the domain or says why not (message already written, exit status here).
struct DomainLookup {
    std::optional<Domain> domain;
    int status = exit_ok;
};

// DOMAIN is an id when it is all digits, else a name looked up in the domain list, U-label or
// A-label alike (compared in A-label form; case and a trailing dot ignored). An id is taken as it is unless the name is
// wanted too, which costs the domain list.
DomainLookup resolve_domain(const Streams &io, const std::string &argument, bool name_wanted);

// Resolves the argument, then runs the operation on the domain found; the exit status.
int with_domain(const Streams &io, const std::string &argument, bool name_wanted,
                const std::function<int(const Domain &)> &operation);

// The account's domain that is the longest suffix of host, on label boundaries, compared in A-label
// form ("*." and a trailing dot ignored); relative is set to the labels in front of it in A-label
// form, empty for the domain itself.
DomainLookup domain_for_host(const Streams &io, std::string_view host, std::string &relative);

// Says on standard error that the domain is paused, so that its name servers may not serve its records.
void warn_paused(const Streams &io, const Domain &domain);

} // namespace vexora::cli
