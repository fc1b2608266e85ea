#include "api/list_domains.h"

#include "api/call_api.h"
#include "api/client_state.h"
#include "api/message_texts.h"

#include <cstring>
#include <string_view>

namespace vexora {
namespace {

constexpr size_t none = std::string_view::npos;

size_t find(std::string_view text, std::string_view tag, size_t from) {
    if (from > text.size())
        return none;
    const void *at = memmem(text.data() + from, text.size() - from, tag.data(), tag.size());
    return at ? static_cast<const char *>(at) - text.data() : none;
}

} // namespace

void fill_domain_list(std::string_view text, ListView &list) {
    struct Element {
        std::string_view start, end;
    };
    static constexpr Element fields[] = {
        {"<name>", "</name>"}, {"<status>", "</status>"}, {"<records>", "</records>"}, {"<group_id>", "</group_id>"}};

    size_t p = find(text, "<code>1</code>", 0);
    while (p != none) {
        size_t s = find(text, "<id>", p);
        if (s == none)
            break;
        size_t e = find(text, "</id>", s);
        // Without an end tag here there is none further on either: no later item gives a row.
        if (e == none)
            break;
        std::string values[5]; // id, name, status, records, group_id
        values[0] = text.substr(s + 4, e - s - 4);
        bool whole = true;
        for (size_t i = 0; i < 4 && whole; ++i) {
            s = find(text, fields[i].start, e);
            e = s == none ? none : find(text, fields[i].end, s);
            // A missing element is missing for every later item too: the scan ends here.
            whole = e != none;
            if (whole)
                values[i + 1] = text.substr(s + fields[i].start.size(), e - s - fields[i].start.size());
        }
        if (!whole)
            break;
        const std::string_view status = values[2] == "enable" ? texts::domain_enabled : texts::domain_paused;
        list.append_row({std::move(values[0]), std::move(values[1]), std::string(status), std::move(values[3]),
                         std::move(values[4])});
        p = find(text, "<item>", s);
    }
    list.end_fill();
}

bool list_domains(ListView &list) {
    return list_domains_outcome(list) != DomainListOutcome::no_reply;
}

DomainListOutcome list_domains_outcome(ListView &list) {
    list.clear();
    list.process_pending_events();
    const std::string reply = call_api("Domain.List");
    if (reply.empty()) {
        client_state().clear_credentials();
        return DomainListOutcome::no_reply;
    }
    fill_domain_list(reply, list);
    return find(reply, "<code>1</code>", 0) == none ? DomainListOutcome::refused : DomainListOutcome::listed;
}

} // namespace vexora
