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

std::string build_record_pattern() {
    std::string pattern;
    for (const char *name : {"id", "name", "line", "type", "ttl", "value", "mx", "enabled"}) {
        if (!pattern.empty())
            pattern += "\\s*";
        pattern += element(name, std::string(name) == "value" ? "[^\\r\\n]" : "\\S");
    }
    return pattern;
}

} // namespace

const std::string record_pattern = build_record_pattern();

std::string remove_cdata_markers(std::string_view captured) {
    // The opening marker goes while copying, so a short value never lives on the heap.
    std::string text;
    if (const size_t at = captured.find("<![CDATA["); at != std::string_view::npos) {
        text.reserve(captured.size() - 9);
        text.append(captured.substr(0, at)).append(captured.substr(at + 9));
    } else {
        text.assign(captured);
    }
    if (const size_t at = text.find("]]>"); at != std::string::npos)
        text.erase(at, 3);
    return text;
}

bool list_records(const std::string &domain_id, ListView &list) {
    list.clear();
    list.process_pending_events();
    const std::string reply = call_api("Record.List", {{"domain_id", domain_id}});
    if (reply.empty())
        return false;
    if (read_result_code(reply) != "1") {
        client_state().clear_credentials();
        return false;
    }
    fill_record_list(reply, list);
    return true;
}

void fill_record_list(const std::string &reply, ListView &list) {
    if (!shared_matcher)
        return;
    RegexMatcher &matcher = *shared_matcher;
    matcher.create(record_pattern);
    const int count = matcher.search(reply);
    for (int i = 1; i <= count; ++i) {
        const int r = list.insert_row(1, std::string(matcher.submatch_view(i, 1)));
        list.set_cell(r, 1, remove_cdata_markers(matcher.submatch_view(i, 3)));
        list.set_cell(r, 2, std::string(matcher.submatch_view(i, 2)));
        list.set_cell(r, 3, remove_cdata_markers(matcher.submatch_view(i, 6)));
        list.set_cell(r, 4, std::string(matcher.submatch_view(i, 4)));
        list.set_cell(r, 5, std::string(matcher.submatch_view(i, 7)));
        list.set_cell(r, 6, std::string(matcher.submatch_view(i, 5)));
        list.set_cell(r, 7,
                      std::string(matcher.submatch_view(i, 8) == "1" ? texts::record_enabled : texts::record_disabled));
    }
    list.end_fill();
}

} // namespace vexora
