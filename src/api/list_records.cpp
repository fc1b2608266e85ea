#include "api/list_records.h"

#include "api/call_api.h"
#include "api/client_state.h"
#include "api/message_texts.h"
#include "api/result_code.h"
#include "regex/regex_matcher.h"

namespace vexora {

// Each element is atomic: once its content has reached its own end tag it is never stretched to
// a later one, so records cannot merge. The value may run to the end of its line, and the engine
// scans such a run without counting it against its limits; so where a record fails at or after
// its value, every later start before that point would fail the same way, and the search goes
// on from there (*SKIP) rather than scanning the same line again for each of them.
const char *const record_pattern = "(?><id>(\\S*?)</id>)\\s*(?><name>(\\S*?)</name>)\\s*(?><line>(\\S*?)</line>)\\s*"
                                   "(?><type>(\\S*?)</type>)\\s*(?><ttl>(\\S*?)</ttl>)\\s*"
                                   "(?><value>(?:([^\\r\\n]*?)</value>|[^\\r\\n]*+(*SKIP)(*FAIL)))(*SKIP)\\s*"
                                   "(?><mx>(\\S*?)</mx>)\\s*(?><enabled>(\\S*?)</enabled>)";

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
