/*
 * Turns a record list into zone file text. zone_file walks the rows in order and has resource_line
 * build one line for each, which quotes TXT data through quoted_strings and completes host names
 * with a final dot. A row with a reason against it goes out behind a semicolon, so the text still
 * holds every listed row.
 */
#include "cli/zone_export.h"

#include "api/message_texts.h"
#include "api/record_choices.h"
#include "cli/list_fetch.h"

namespace vexora::cli {
namespace {

// A zone file's character-string holds at most 255 bytes: longer TXT data becomes several.
constexpr size_t string_limit = 255;

std::string quoted_strings(const std::string &value) {
    std::string out;
    // The at == 0 test lets an empty value through once, giving "" rather than no string. A value
    // of 600 bytes becomes strings of 255, 255 and 90; the cut counts bytes before escaping, so no
    // escape is split.
    for (size_t at = 0; at == 0 || at < value.size(); at += string_limit) {
        if (at > 0)
            out += ' ';
        out += '"';
        for (const char c : value.substr(at, string_limit)) {
            // Unsigned, because a plain char may be negative from 0x80 up and would then pass as a
            // control byte.
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else if (byte < 0x20 || byte == 0x7F) {
                // Three decimal digits, zero-padded: a tab (9) becomes \009 and 0x7F becomes \127.
                const char digits[] = {'\\', static_cast<char>('0' + byte / 100),
                                       static_cast<char>('0' + byte / 10 % 10), static_cast<char>('0' + byte % 10)};
                out.append(digits, 4);
            } else {
                out += c;
            }
        }
        out += '"';
    }
    return out;
}

// Host names in the data of these types are absolute; without the final dot a zone file would
// read them relative to $ORIGIN.
bool names_a_host(const std::string &type) {
    return type == "CNAME" || type == "MX" || type == "NS";
}

std::string resource_line(const RowTable &records, int r) {
    const std::string &host = records.cell(r, record_host);
    const std::string &type = records.cell(r, record_type);
    std::string value = records.cell(r, record_value);
    std::string line = (host.empty() ? "@" : host) + " " + records.cell(r, record_ttl) + " IN " + type + " ";
    if (type == "MX")
        line += records.cell(r, record_mx) + " ";
    if (type == "TXT") {
        value = quoted_strings(value);
    } else if (names_a_host(type) && !value.empty() && value.back() != '.') {
        value += '.';
    }
    return line + value;
}

} // namespace

std::string zone_file(const std::string &domain_name, const RowTable &records) {
    std::string out = "$ORIGIN " + domain_name + (domain_name.ends_with('.') ? "" : ".") + "\n";
    for (int r = 0; r < records.row_count(); ++r) {
        std::string reasons;
        const auto add_reason = [&](const std::string &reason) { reasons += (reasons.empty() ? "" : ", ") + reason; };
        if (records.cell(r, record_status) != texts::record_enabled)
            add_reason("disabled");
        if (records.cell(r, record_line) != default_record_line)
            add_reason("line " + records.cell(r, record_line) + " only");
        if (records.cell(r, record_type) == "URL")
            add_reason("URL forwarding, not a DNS record");
        // Reasons join into one prefix, as in "; disabled, URL forwarding, not a DNS record: ";
        // without any the line stays live.
        out += (reasons.empty() ? "" : "; " + reasons + ": ") + resource_line(records, r) + "\n";
    }
    return out;
}

} // namespace vexora::cli
