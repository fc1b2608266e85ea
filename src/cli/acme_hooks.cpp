#include "cli/acme_hooks.h"

#include "api/message_texts.h"
#include "api/record_choices.h"
#include "api/record_operations.h"
#include "cli/change_history.h"
#include "cli/domain_resolution.h"
#include "cli/list_fetch.h"
#include "cli/name_servers.h"
#include "cli/output_format.h"
#include "text/process_text.h"
#include "zone/international_name.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace vexora::cli {
namespace {

constexpr auto list_poll_interval = std::chrono::seconds(2);
// Asking a name server costs a datagram, and the wait is what a certificate's issue waits for.
constexpr auto dns_poll_interval = std::chrono::milliseconds(200);

struct Challenge {
    Domain domain;
    std::string host;  // relative to the domain
    std::string value; // the validation text
};

// Reads certbot's variables and finds the domain; false with the exit status set when it cannot.
// The record is the name given (an alias's target, an ACME client's own test name), else the
// challenge name of CERTBOT_DOMAIN.
bool read_challenge(const Streams &io, const std::optional<std::string> &record_name, Challenge &challenge,
                    int &status) {
    const std::string fqdn = record_name.value_or(environment_value("CERTBOT_DOMAIN").value_or(""));
    const std::string validation = environment_value("CERTBOT_VALIDATION").value_or("");
    if (fqdn.empty() || validation.empty()) {
        status = report_error(io, exit_usage,
                              record_name ? "--name takes the record's full name, and CERTBOT_VALIDATION must be set"
                                          : "CERTBOT_DOMAIN and CERTBOT_VALIDATION must be set (certbot sets them "
                                            "for its --manual-auth-hook and --manual-cleanup-hook)");
        return false;
    }
    std::string relative;
    DomainLookup lookup = domain_for_host(io, fqdn, relative);
    if (!lookup.domain) {
        status = lookup.status;
        return false;
    }
    challenge.domain = std::move(*lookup.domain);
    if (record_name)
        challenge.host = relative.empty() ? "@" : relative;
    else
        challenge.host = relative.empty() ? "_acme-challenge" : "_acme-challenge." + relative;
    challenge.value = validation;
    return true;
}

// The rows of the list that hold the challenge's record.
std::vector<int> challenge_rows(const RowTable &rows, const Challenge &challenge) {
    std::vector<int> found;
    for (int r = 0; r < rows.row_count(); ++r)
        if (rows.cell(r, record_type) == "TXT" && zone::comparable_name(rows.cell(r, record_host)) == challenge.host &&
            rows.cell(r, record_value) == challenge.value)
            found.push_back(r);
    return found;
}

// Whether one of them is a record name servers answer: enabled, on the line every resolver sees.
bool served_row(const RowTable &rows, const std::vector<int> &found) {
    return std::any_of(found.begin(), found.end(), [&](int r) {
        return rows.cell(r, record_status) == texts::record_enabled && rows.cell(r, record_line) == default_record_line;
    });
}

// "_acme-challenge.www of example.com", escaped: both come from the caller or the service.
std::string challenge_name(const Challenge &challenge) {
    return tsv_escape(challenge.host) + " of " + tsv_escape(challenge.domain.name);
}

// VEXORA_ACME_WAIT_SECONDS, whole seconds up to the limit; -1 when it is not a number.
int wait_seconds() {
    const std::string text = environment_value("VEXORA_ACME_WAIT_SECONDS").value_or("");
    if (text.empty())
        return acme_wait_limit_seconds;
    char *end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || value < 0)
        return -1;
    return static_cast<int>(std::min<long>(value, acme_wait_limit_seconds));
}

// Runs check until it is true or the deadline has passed, the interval apart; whether it became true.
bool poll_until(Clock::time_point deadline, Clock::duration interval, const std::function<bool()> &check) {
    for (;;) {
        if (check())
            return true;
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        std::this_thread::sleep_for(std::min(interval, deadline - now));
    }
}

// Until Record.List shows the challenge; exit_ok, or the failure reported.
int wait_until_listed(const Streams &io, const Challenge &challenge, Clock::time_point deadline, int wait) {
    int status = exit_ok;
    const bool listed = poll_until(deadline, list_poll_interval, [&] {
        const std::optional<RowTable> rows = records_or_report(io, challenge.domain.id, status);
        return !rows || !challenge_rows(*rows, challenge).empty();
    });
    if (listed)
        return status;
    return report_error(io, exit_refused,
                        "the service did not list " + challenge_name(challenge) + " within " + std::to_string(wait) +
                            " s");
}

// Until every name server of the zone answers the challenge's value, as the ACME server will ask
// one of them; exit_ok, or the failure reported.
int wait_until_served(const Streams &io, const Challenge &challenge, Clock::time_point deadline, int wait) {
    const std::string zone = zone::comparable_name(challenge.domain.name);
    const NameServerList list = zone_name_servers(zone, deadline);
    if (!list.wanted)
        return exit_ok;
    if (list.servers.empty()) {
        io.err << "vexora-cli: warning: no name server of " << tsv_escape(challenge.domain.name) << " found ("
               << list.lookup_failure << "): not waiting for them\n";
        return exit_ok;
    }
    std::vector<const NameServer *> waiting;
    for (const NameServer &server : list.servers)
        waiting.push_back(&server);
    const bool served = poll_until(deadline, dns_poll_interval, [&] {
        std::erase_if(waiting, [&](const NameServer *server) {
            const std::vector<zone::ZoneRecord> records =
                ask_name_server(*server, zone, challenge.host, "TXT", deadline).records;
            return std::any_of(records.begin(), records.end(),
                               [&](const zone::ZoneRecord &record) { return record.value == challenge.value; });
        });
        return waiting.empty();
    });
    if (served)
        return exit_ok;
    std::string names;
    for (const NameServer *server : waiting)
        names += (names.empty() ? "" : ", ") + tsv_escape(server->label);
    return report_error(io, exit_refused,
                        "the name server(s) " + names + " did not answer the TXT record " + challenge_name(challenge) +
                            " within " + std::to_string(wait) + " s");
}

} // namespace

int acme_auth(const Streams &io, const std::optional<std::string> &record_name) {
    const int wait = wait_seconds();
    if (wait < 0)
        return report_error(io, exit_usage, "VEXORA_ACME_WAIT_SECONDS takes whole seconds (at most 60)");
    if (const std::string problem = name_server_setting_error(); !problem.empty())
        return report_error(io, exit_usage, problem);
    Challenge challenge;
    int status = exit_ok;
    if (!read_challenge(io, record_name, challenge, status))
        return status;
    if (challenge.domain.paused)
        warn_paused(io, challenge.domain);
    // The add dialog's defaults for a TXT record: MX 0, TTL 600.
    zone::JournalEntry entry = journal_entry(challenge.domain, "create");
    entry.after = {true,  "",  challenge.host, "TXT", std::string(default_record_line), challenge.value, "0",
                   "600", true};
    const std::string message = send_journaled(io, entry, texts::record_added, [&](std::string &created) {
        return create_record(challenge.domain.id, challenge.host, "TXT", std::string(default_record_line),
                             challenge.value, "0", "600", &created);
    });
    const auto deadline = Clock::now() + std::chrono::seconds(wait);
    if (message == texts::record_conflict) {
        // certbot asks again for a pending challenge it was given before: the record it wants may
        // be there already, which is success.
        const std::optional<RowTable> rows = records_or_report(io, challenge.domain.id, status);
        if (!rows)
            return status;
        if (!served_row(*rows, challenge_rows(*rows, challenge)))
            return report_message(io, message, texts::record_added);
        io.err << "vexora-cli: the TXT record " << challenge_name(challenge) << " holds that value already\n";
    } else {
        status = report_message(io, message, texts::record_added);
        if (status == exit_ok)
            status = wait_until_listed(io, challenge, deadline, wait);
        if (status != exit_ok)
            return status;
    }
    return wait_until_served(io, challenge, deadline, wait);
}

int acme_cleanup(const Streams &io, const std::optional<std::string> &record_name) {
    Challenge challenge;
    int status = exit_ok;
    if (!read_challenge(io, record_name, challenge, status))
        return status;
    const std::optional<RowTable> listed = records_or_report(io, challenge.domain.id, status);
    if (!listed)
        return status;
    const RowTable &rows = *listed;
    const std::vector<int> found = challenge_rows(rows, challenge);
    if (found.empty()) {
        io.err << "vexora-cli: no TXT record " << challenge_name(challenge) << " with that value: nothing to remove\n";
        return exit_ok;
    }
    for (const int r : found) {
        zone::JournalEntry entry = journal_entry(challenge.domain, "remove");
        entry.before = zone::journal_record(rows, r);
        const int removed = report_message(
            io,
            send_journaled(io, entry, texts::record_removed,
                           [&](std::string &) { return remove_record(challenge.domain.id, entry.before.id); }),
            texts::record_removed);
        status = std::max(status, removed);
    }
    return status;
}

} // namespace vexora::cli
