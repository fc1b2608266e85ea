#include "api/list_records.h"

#include "api/call_api.h"
#include "api/client_state.h"
#include "api/message_texts.h"
#include "api/result_code.h"
#include "regex/regex_matcher.h"

namespace vexora {

namespace {

// One element: its content, of the given characters, up to its own end tag. The group is atomic,
// so a content never stretches to a later end tag and records cannot merge. Where the end tag
// cannot be reached (the content runs into white space, or a line break for the value), or the
// record fails after the element, every later start before that point would fail the same way:
// the search goes on from there (*SKIP) instead of scanning the same run again for each of them,
// a scan the engine does not count against its limits.
std::string element(const std::string &name, const std::string &characters) {
    return "(?><" + name + ">(?:(" + characters + "*?)</" + name + ">|" + characters + "*+(*SKIP)(*FAIL)))(*SKIP)";
}

// The value: character-data sections whole and plain text between them, on one line, up to
// "</value>". A section may hold anything but "]]>", tags and line breaks included, but never
// reaches into the next record (its "<id>"): one that does not end before then never ends, and
// taken whole it would swallow the records after it or merge with one. From such an opening on,
// the rest is plain text, later openings included: its record is listed with the opening as it
// stands, and nothing after it is scanned again.
std::string value_element() {
    const std::string opening = "(?-i:<!\\[CDATA\\[)";
    const std::string section = opening + "(?>(?:[^\\]<]++|\\](?!\\]>)|<(?!id>))*+)\\]\\]>";
    const std::string plain = "[^<\\r\\n]++|<(?!/value>)";
    const std::string content =
        "(?:" + section + "|[^<\\r\\n]++|<(?!/value>|(?-i:!\\[CDATA\\[)))*+(?:" + opening + "(?:" + plain + ")*+)?";
    return "(?><value>(" + content + ")(?:</value>|(*SKIP)(*FAIL)))(*SKIP)";
}

std::string build_record_pattern() {
    std::string pattern;
    for (const char *name : {"id", "name", "line", "type", "ttl", "value", "mx", "enabled"}) {
        if (!pattern.empty())
            pattern += "\\s*";
        pattern += std::string(name) == "value" ? value_element() : element(name, "\\S");
    }
    return pattern;
}

} // namespace

const std::string record_pattern = build_record_pattern();

std::string unwrap_cdata(std::string_view captured) {
    static constexpr std::string_view open = "<![CDATA[", close = "]]>";
    std::string text;
    size_t at = captured.find(open);
    if (at == std::string_view::npos)
        return std::string(captured);
    text.reserve(captured.size());
    size_t from = 0;
    for (; at != std::string_view::npos; at = captured.find(open, from)) {
        const size_t end = captured.find(close, at + open.size());
        text.append(captured.substr(from, at - from));
        if (end == std::string_view::npos) {
            from = at + open.size(); // an opening never ended is removed, as the first marker always is
            break;
        }
        text.append(captured.substr(at + open.size(), end - at - open.size()));
        from = end + close.size();
    }
    text.append(captured.substr(from));
    return text;
}

bool list_records(const std::string &domain_id, RowSink &list, ListReading reading, OnRejection on_rejection) {
    list.clear();
    list.process_pending_events();
    const std::string reply = call_api("Record.List", {{"domain_id", domain_id}}, reading);
    if (reply.empty())
        return false;
    if (read_result_code(reply) != "1") {
        if (on_rejection == OnRejection::clear_credentials)
            client_state().clear_credentials();
        return false;
    }
    fill_record_list(reply, list);
    return true;
}

void fill_record_list(const std::string &reply, RowSink &list) {
    check_shared_state_access();
    if (!shared_matcher)
        return;
    RegexMatcher &matcher = *shared_matcher;
    matcher.create(record_pattern);
    // Each match goes into its row as it is found: the matcher keeps no copy of a long reply's
    // matches after the list is filled.
    matcher.visit_matches(reply, [&list](const MatchView &m) {
        const int r = list.insert_row(1, std::string(m.group(1)));
        list.set_cell(r, record_line, unwrap_cdata(m.group(3)));
        list.set_cell(r, record_host, std::string(m.group(2)));
        list.set_cell(r, record_value, unwrap_cdata(m.group(6)));
        list.set_cell(r, record_type, std::string(m.group(4)));
        list.set_cell(r, record_mx, std::string(m.group(7)));
        list.set_cell(r, record_ttl, std::string(m.group(5)));
        list.set_cell(r, record_status,
                      std::string(m.group(8) == "1" ? texts::record_enabled : texts::record_disabled));
    });
    list.end_fill();
}

} // namespace vexora
