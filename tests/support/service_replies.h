#pragma once
// Replies in the service's shape, for every test and benchmark: result codes, domain lists and
// record lists, laid out the way the service does or in the odd shapes a reader must survive.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vexora::test {

enum class ReplyLayout {
    // The service's own: an XML declaration, one element a line, indented four blanks a level.
    indented,
    // No white space anywhere between elements.
    compact,
    // Indented, but cut off right after the last entry's id value (or the code's value when the
    // list is empty): no end tag follows.
    broken,
};

// Element texts go into the reply as they stand: no escaping, no character-data markers added.
struct DomainEntry {
    std::string id, name, status = "enable", records = "2", group_id = "1";
};
struct RecordEntry {
    std::string id, name = "www", line = "<![CDATA[默认]]>", type = "A", ttl = "600", value = "<![CDATA[192.0.2.1]]>",
                    mx = "0", enabled = "1";
};

// "<![CDATA[" text "]]>", as the service wraps a record's line and value.
std::string cdata(std::string_view text);

// A reply with a result code; `rest` follows the status element as it stands.
std::string code_reply(std::string_view code, std::string_view rest = {}, ReplyLayout layout = ReplyLayout::indented);

std::string domain_list_reply(const std::vector<DomainEntry> &domains, ReplyLayout layout = ReplyLayout::indented,
                              std::string_view code = "1");
std::string record_list_reply(const std::vector<RecordEntry> &records, ReplyLayout layout = ReplyLayout::indented,
                              std::string_view code = "1");

// The same for `count` entries made one at a time, so that a reply of hundreds of megabytes needs no
// list of entries beside it.
std::string domain_list_reply(size_t count, const std::function<DomainEntry(size_t)> &domain,
                              ReplyLayout layout = ReplyLayout::indented, std::string_view code = "1");
std::string record_list_reply(size_t count, const std::function<RecordEntry(size_t)> &record,
                              ReplyLayout layout = ReplyLayout::indented, std::string_view code = "1");

// Entry i of a large listing: records cycle through A, CNAME, MX and TXT on four lines with every
// fourth one disabled; every third domain is paused.
DomainEntry numbered_domain(size_t i);
RecordEntry numbered_record(size_t i);

} // namespace vexora::test
