/*
 * Fetches the account's domains and picks the rows out of the reply with plain substring searches.
 * fetch_domain_list empties the list, lets queued events run, posts the request and hands the
 * reply to fill_domain_list; the result code is read only when that scan found no listing.
 * list_domains reduces the outcome to whether a reply arrived.
 */
#include "api/list_domains.h"

#include "api/call_api.h"
#include "api/client_state.h"
#include "api/message_texts.h"
#include "api/result_code.h"

#include <string_view>

namespace vexora {
namespace {

constexpr size_t none = std::string_view::npos;

} // namespace

bool fill_domain_list(std::string_view text, RowSink &list) {
    struct Element {
        std::string_view start, end;
    };
    static constexpr Element fields[] = {
        {"<name>", "</name>"}, {"<status>", "</status>"}, {"<records>", "</records>"}, {"<group_id>", "</group_id>"}};

    // Without the marker p starts as none: the loop is skipped, yet end_fill still runs.
    const size_t listing = text.find("<code>1</code>");
    size_t p = listing;
    while (p != none) {
        size_t s = text.find("<id>", p);
        if (s == none)
            break;
        size_t e = text.find("</id>", s);
        // Without an end tag here there is none further on either: no later item gives a row.
        if (e == none)
            break;
        std::string values[5]; // id, name, status, records, group_id
        // For "<id>42</id>" at s = 0, e is 6, so two characters from offset 4 give "42".
        values[0] = text.substr(s + 4, e - s - 4);
        bool whole = true;
        for (size_t i = 0; i < 4 && whole; ++i) {
            // Searching on from the previous end tag makes the order of fields binding; other
            // elements in between are skipped.
            s = text.find(fields[i].start, e);
            e = s == none ? none : text.find(fields[i].end, s);
            // A missing element is missing for every later item too: the scan ends here.
            whole = e != none;
            if (whole)
                values[i + 1] = text.substr(s + fields[i].start.size(), e - s - fields[i].start.size());
        }
        if (!whole)
            break;
        // Any status but exactly "enable" shows as paused.
        const std::string_view status = values[2] == "enable" ? texts::domain_enabled : texts::domain_paused;
        list.append_row({std::move(values[0]), std::move(values[1]), std::string(status), std::move(values[3]),
                         std::move(values[4])});
        p = text.find("<item>", s);
    }
    list.end_fill();
    return listing != none;
}

bool list_domains(RowSink &list) {
    return fetch_domain_list(list).outcome != DomainListOutcome::no_reply;
}

DomainListResult fetch_domain_list(RowSink &list, ListReading reading, OnRejection on_rejection) {
    list.clear();
    list.process_pending_events();
    const std::string reply = call_api("Domain.List", {}, reading);
    const bool clear = on_rejection == OnRejection::clear_credentials;
    if (reply.empty()) {
        if (clear)
            client_state().clear_credentials();
        return {DomainListOutcome::no_reply, {}};
    }
    // The code check catches a "1" whose tags differ in case from the scan's exact marker.
    if (fill_domain_list(reply, list) || read_result_code(reply) == "1")
        return {DomainListOutcome::listed, {}};
    // By itself message_for_reply clears the credentials only for "-1"; the call after it covers
    // every other code.
    DomainListResult refused{DomainListOutcome::refused, message_for_reply(reply, {}, {}, on_rejection)};
    if (clear)
        client_state().clear_credentials();
    return refused;
}

} // namespace vexora
