#include "zone/zone_export.h"

#include "api/list_records.h"
#include "api/message_texts.h"
#include "api/record_choices.h"
#include "text/escaped_text.h"
#include "zone/international_name.h"
#include "zone/zone_plan.h"

#include <ctime>

namespace vexora::zone {
namespace {

// A zone file's character-string holds at most 255 bytes: longer TXT data becomes several.
constexpr size_t string_limit = 255;

bool is_ascii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

void append_decimal_escape(std::string &out, unsigned char byte) {
    const char digits[] = {'\\', static_cast<char>('0' + byte / 100), static_cast<char>('0' + byte / 10 % 10),
                           static_cast<char>('0' + byte % 10)};
    out.append(digits, 4);
}

// A listed name or datum as one token of its line: white space, bytes outside printable ASCII, the
// characters that end or group a token and a leading '$' as \DDD, so that no text from the service
// can end the line, start a directive or add a record of its own.
std::string zone_token(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte <= 0x20 || byte >= 0x7F || std::string_view(";()\"\\").find(text[i]) != std::string_view::npos ||
            (i == 0 && text[i] == '$'))
            append_decimal_escape(out, byte);
        else
            out += text[i];
    }
    return out;
}

// Text in a comment or an attribute: one line, and no space that would end the attribute early.
std::string comment_text(std::string_view text) {
    std::string out;
    for (const char c : tsv_escape(text))
        out += c == ' ' ? std::string("\\x20") : std::string(1, c);
    return out;
}

// A name in a zone file: ASCII as it stands (service labels such as _dmarc stay), anything else
// in A-label form; the U-label form goes into the line's comment.
std::string zone_name(std::string_view name, std::string &u_label_comment) {
    if (is_ascii(name))
        return zone_token(name);
    const std::optional<std::string> a_label = a_label_name(name);
    if (!a_label)
        return zone_token(name); // no name: the name server will say so, the line says which
    u_label_comment = comment_text(name);
    return zone_token(*a_label) + (name.ends_with('.') ? "." : "");
}

// "owner TTL IN TYPE data", and the U-label forms of its names, if any, for a comment.
std::string resource_line(const RowTable &records, int r, std::string &comment) {
    const std::string &host = records.cell(r, record_host);
    const bool url = records.cell(r, record_type) == "URL";
    const std::string type = url ? "TXT" : records.cell(r, record_type);
    std::string owner_comment, value_comment;
    std::string line = (is_apex(host) ? "@" : zone_name(host, owner_comment)) + " " + records.cell(r, record_ttl) +
                       " IN " + type + " ";
    if (type == "MX")
        line += records.cell(r, record_mx) + " ";
    const std::string &value = records.cell(r, record_value);
    if (type == "TXT") {
        line += quoted_strings(value);
    } else if (names_a_host(type)) {
        line += zone_name(value, value_comment);
        if (!value.empty() && !value.ends_with('.'))
            line += '.';
    } else {
        line += zone_token(value);
    }
    for (const std::string *part : {&owner_comment, &value_comment})
        if (!part->empty())
            comment += (comment.empty() ? "" : " ") + *part;
    return line;
}

} // namespace

bool names_a_host(std::string_view type) {
    return type == "CNAME" || type == "MX" || type == "NS";
}

bool is_apex(std::string_view host) {
    return host.empty() || host == "@";
}

std::string quoted_strings(std::string_view value) {
    std::string out;
    for (size_t at = 0; at == 0 || at < value.size(); at += string_limit) {
        if (at > 0)
            out += ' ';
        out += '"';
        for (const char c : value.substr(at, string_limit)) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else if (byte < 0x20 || byte >= 0x7F) {
                append_decimal_escape(out, byte);
            } else {
                out += c;
            }
        }
        out += '"';
    }
    return out;
}

std::string utc_now(const char *format) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char text[64];
    return std::string(text, std::strftime(text, sizeof text, format, &utc));
}

std::string serial_at(std::time_t time) {
    return std::to_string(static_cast<uint32_t>(static_cast<uint64_t>(time) + (uint64_t(1) << 31)));
}

std::string serial_now() {
    return serial_at(std::time(nullptr));
}

ZoneExport zone_file(const std::string &domain_name, const RowTable &records, std::string_view serial) {
    ZoneExport zone;
    std::string origin_comment;
    std::string origin = zone_name(domain_name, origin_comment);
    if (!origin.ends_with('.'))
        origin += '.';

    std::string primary;
    for (int r = 0; r < records.row_count() && primary.empty(); ++r)
        if (is_apex(records.cell(r, record_host)) && records.cell(r, record_type) == "NS" &&
            records.cell(r, record_status) == texts::record_enabled &&
            records.cell(r, record_line) == default_record_line) {
            std::string unused;
            primary = zone_name(records.cell(r, record_value), unused);
            if (!primary.ends_with('.'))
                primary += '.';
        }
    zone.has_apex_ns = !primary.empty();

    std::string &out = zone.text;
    out = "$ORIGIN " + origin + (origin_comment.empty() ? "" : " ; " + origin_comment) + "\n";
    out += "; The service lists no SOA record: this one is synthetic, made for name servers to load the\n"
           "; file (primary: the first NS record of @; serial: the time of the export).\n";
    out += "@ 600 IN SOA " + (primary.empty() ? origin : primary) + " hostmaster." + origin + " " +
           std::string(serial) + " 3600 600 1209600 600\n";
    for (int r = 0; r < records.row_count(); ++r) {
        std::string attributes;
        const auto add = [&](std::string_view attribute) {
            attributes += " ";
            attributes += attribute;
        };
        if (records.cell(r, record_status) != texts::record_enabled)
            add(attribute_disabled);
        if (records.cell(r, record_line) != default_record_line)
            add(std::string(attribute_line) + comment_text(records.cell(r, record_line)));
        if (records.cell(r, record_type) == "URL")
            add(attribute_url);
        std::string comment;
        const std::string line = resource_line(records, r, comment);
        if (!attributes.empty())
            out += std::string(structured_comment) + attributes + std::string(attributes_end);
        out += line + (comment.empty() ? "" : " ; " + comment) + "\n";
    }
    // What name servers serve: the enabled records of the default line.
    std::vector<ZoneRecord> served;
    for (int r = 0; r < records.row_count(); ++r)
        if (records.cell(r, record_status) == texts::record_enabled &&
            records.cell(r, record_line) == default_record_line && records.cell(r, record_type) != "URL")
            served.push_back(listed_record(records, r));
    std::vector<const ZoneRecord *> pointers;
    for (const ZoneRecord &record : served)
        pointers.push_back(&record);
    zone.warnings = mixed_ttls(pointers);
    return zone;
}

} // namespace vexora::zone
