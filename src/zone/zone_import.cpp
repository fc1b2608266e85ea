#include "zone/zone_import.h"

#include "api/record_choices.h"
#include "text/ascii_case.h"
#include "text/utf8.h"
#include "text/utf8_path.h"
#include "zone/international_name.h"
#include "zone/reason_text.h"
#include "zone/zone_export.h"

#include <ldns/ldns.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vexora::zone {
namespace {

struct RrFree {
    void operator()(ldns_rr *rr) const { ldns_rr_free(rr); }
};
using Rr = std::unique_ptr<ldns_rr, RrFree>;

} // namespace

TextStream text_stream(std::string &text) {
#ifdef _WIN32
    // No fmemopen: a temporary file that Windows removes when it is closed ("D").
    wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
    if (!GetTempPathW(MAX_PATH + 1, folder) || !GetTempFileNameW(folder, L"vxz", 0, name))
        return nullptr;
    TextStream file(_wfopen(name, L"w+bD"));
    if (!file) {
        DeleteFileW(name);
        return nullptr;
    }
    if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size())
        return nullptr;
    std::rewind(file.get());
    return file;
#else
    return TextStream(fmemopen(text.data(), text.size(), "r"));
#endif
}

namespace {

// ldns's texts are malloc'd.
std::string taken(char *text) {
    if (!text)
        return {};
    std::string out(text);
    std::free(text);
    return out;
}

// What a structured comment says of the record on its line.
struct Attributes {
    bool disabled = false, url = false;
    std::string line;
};

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

bool ends_token(char c) {
    return is_blank(c) || c == '(' || c == ')' || c == ';' || c == '"';
}

bool is_class(std::string_view token) {
    const std::string word = ascii_lower(token);
    return word == "in" || word == "ch" || word == "cs" || word == "hs" ||
           (word.starts_with("class") && word.size() > 5 &&
            word.find_first_not_of("0123456789", 5) == std::string::npos);
}

// A TTL as name servers write it: seconds, or with units ("1h30m").
bool is_ttl(std::string_view token) {
    return !token.empty() && token[0] >= '0' && token[0] <= '9' &&
           token.find_first_not_of("0123456789smhdwSMHDW") == std::string_view::npos;
}

// The tokens of a line up to its first comment, group or quote.
std::vector<std::string_view> leading_tokens(std::string_view line) {
    std::vector<std::string_view> tokens;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && is_blank(line[at]))
            ++at;
        const size_t start = at;
        while (at < line.size() && !ends_token(line[at]))
            ++at;
        if (at == start)
            break;
        tokens.push_back(line.substr(start, at - start));
    }
    return tokens;
}

// "TYPE70000" or "CLASS70000" where the type or class stands: ldns would carry the number into
// its enums, which hold 16 bits; the token, or empty.
std::string_view number_too_large(std::string_view line) {
    const std::vector<std::string_view> tokens = leading_tokens(line);
    for (size_t i = is_blank(line[0]) ? 0 : 1; i < tokens.size() && i < 4; ++i) {
        const std::string word = ascii_lower(tokens[i]);
        for (const std::string_view prefix : {"type", "class"}) {
            if (!word.starts_with(prefix) || word.size() == prefix.size())
                continue;
            const std::string_view digits = std::string_view(word).substr(prefix.size());
            if (digits.find_first_not_of("0123456789") == std::string_view::npos &&
                (digits.size() > 5 || std::stoul(std::string(digits)) > 65535))
                return tokens[i];
        }
        if (!is_ttl(tokens[i]) && !is_class(tokens[i]))
            break; // the type, read
    }
    return {};
}

// Whether a name as written ends in the root label: a final dot that no backslash escapes.
bool written_absolute(std::string_view name) {
    if (!name.ends_with('.'))
        return false;
    size_t backslashes = 0;
    for (size_t i = name.size() - 1; i > 0 && name[i - 1] == '\\'; --i)
        ++backslashes;
    return backslashes % 2 == 0;
}

// A record's first line with its class before its TTL ("www IN 600 A ..."), which RFC 1035 allows
// and ldns does not read, with the two swapped; empty when the line has no such pair.
std::string ttl_before_class(std::string_view line) {
    size_t at = 0;
    const auto token = [&]() {
        while (at < line.size() && is_blank(line[at]))
            ++at;
        const size_t start = at;
        while (at < line.size() && !ends_token(line[at]))
            ++at;
        return std::pair(start, at);
    };
    if (!is_blank(line[0]))
        token(); // the owner
    const auto [class_start, class_end] = token();
    const auto [ttl_start, ttl_end] = token();
    if (!is_class(line.substr(class_start, class_end - class_start)) ||
        !is_ttl(line.substr(ttl_start, ttl_end - ttl_start)))
        return {};
    std::string out(line.substr(0, class_start));
    out.append(line.substr(ttl_start, ttl_end - ttl_start));
    out.append(line.substr(class_end, ttl_start - class_end));
    out.append(line.substr(class_start, class_end - class_start));
    out.append(line.substr(ttl_end));
    return out;
}

// The zone file as ldns is given it: structured comments turned into the records they hold (their
// attributes by line), and what ldns would misread taken out as line errors.
struct Prepared {
    std::string text;
    std::vector<size_t> line_starts; // where each line begins in text
    std::map<int, Attributes> attributes;
    std::vector<LineError> errors;

    std::string_view line(int number) const {
        const size_t start = line_starts[static_cast<size_t>(number - 1)];
        const size_t end = static_cast<size_t>(number) < line_starts.size()
                               ? line_starts[static_cast<size_t>(number)] - 1
                               : text.size();
        return std::string_view(text).substr(start, end - start);
    }
};

Attributes attributes_of(std::string_view words) {
    Attributes found;
    while (!words.empty()) {
        const size_t space = words.find(' ');
        const std::string_view word = words.substr(0, space);
        if (word == attribute_disabled)
            found.disabled = true;
        else if (word == attribute_url)
            found.url = true;
        else if (word.starts_with(attribute_line))
            found.line = word.substr(attribute_line.size());
        words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
    }
    return found;
}

// origin: the zone's name, absolute; a relative $ORIGIN is read below the one before it.
Prepared prepare(std::string_view text, const std::string &origin) {
    Prepared out;
    out.text.reserve(text.size());
    std::string current_origin = origin;
    int number = 0, depth = 0; // depth: open parentheses, in which a record goes on over lines
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        out.line_starts.push_back(out.text.size());
        std::string changed;
        if (line.find('\0') != std::string_view::npos) {
            // ldns drops the byte and reads the rest as one name or text: a different record.
            out.errors.push_back({number, because(ReasonCode::nul_byte)});
            line = {};
        }
        const std::string_view marker = structured_comment;
        if (depth == 0 && line.starts_with(marker) && line.size() > marker.size() && line[marker.size()] == ' ') {
            if (const size_t rest = line.find(attributes_end); rest != std::string_view::npos) {
                out.attributes[number] = attributes_of(line.substr(marker.size(), rest - marker.size()));
                line = line.substr(rest + attributes_end.size());
            }
        }
        if (depth == 0 && line.starts_with('$')) {
            const std::string_view word = line.substr(0, std::min(line.find_first_of(" \t\r;("), line.size()));
            const std::string directive = ascii_lower(word);
            if (directive == "$generate") {
                out.errors.push_back({number, because(ReasonCode::generate_directive)});
                line = {};
            } else if (directive == "$origin") {
                // ldns would take a relative name as absolute; name servers read it below the origin.
                const std::vector<std::string_view> tokens = leading_tokens(line);
                if (tokens.size() > 1) {
                    const std::string_view name = tokens[1];
                    current_origin =
                        written_absolute(name) ? std::string(name) : std::string(name) + "." + current_origin;
                    const size_t end = static_cast<size_t>(name.data() - line.data()) + name.size();
                    changed = "$ORIGIN " + current_origin + std::string(line.substr(end));
                    line = changed;
                }
            } else if (directive != "$ttl" && directive != "$include") {
                out.errors.push_back({number, because(ReasonCode::unknown_directive, std::string(word))});
                line = {};
            }
        } else if (depth == 0 && !line.empty() && line.find_first_not_of(" \t\r") != std::string_view::npos &&
                   line[line.find_first_not_of(" \t\r")] != ';') {
            changed = ttl_before_class(line);
            if (!changed.empty())
                line = changed;
            if (const std::string_view token = number_too_large(line); !token.empty()) {
                out.errors.push_back({number, because(ReasonCode::type_number_too_large, std::string(token))});
                line = {};
            }
        }
        bool quoted = false;
        for (size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = !quoted;
            else if (quoted)
                continue;
            else if (c == ';')
                break;
            else if (c == '(')
                ++depth;
            else if (c == ')' && depth > 0)
                --depth;
        }
        out.text.append(line).push_back('\n');
    }
    return out;
}

// The first line at or after from that is neither blank nor only a comment: where ldns's next
// record starts.
int start_line(const Prepared &prepared, int from) {
    for (int n = from; n <= static_cast<int>(prepared.line_starts.size()); ++n) {
        const std::string_view line = prepared.line(n);
        const size_t first = line.find_first_not_of(" \t\r");
        if (first != std::string::npos && line[first] != ';')
            return n;
    }
    return from;
}

// One line, fields apart by single spaces.
std::string printed(const ldns_rr *rr) {
    std::string text = taken(ldns_rr2str(rr));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    for (char &c : text)
        if (c == '\t')
            c = ' ';
    return text;
}

std::string rdf_text(const ldns_rdf *rdf) {
    return rdf ? taken(ldns_rdf2str(rdf)) : std::string();
}

void append_decimal(std::string &out, unsigned char byte) {
    out += '\\';
    out += static_cast<char>('0' + byte / 100);
    out += static_cast<char>('0' + byte / 10 % 10);
    out += static_cast<char>('0' + byte % 10);
}

// A name as ldns writes it (what ends or groups a token escaped, bytes that are no graphic ASCII as
// \DDD), a U-label in A-label form: a U-label typed in UTF-8 is mapped to its A-label. Written here
// from the wire form, since ldns's printing costs as much as its parsing.
std::string name_text(const ldns_rdf *rdf) {
    if (!rdf)
        return {};
    const uint8_t *data = ldns_rdf_data(rdf);
    const size_t size = ldns_rdf_size(rdf);
    if (size == 1 && data[0] == 0)
        return ".";
    std::string text, bytes; // bytes: the same with the bytes outside ASCII as they are
    bool wide = false;
    for (size_t at = 0; at < size;) {
        const size_t length = data[at++];
        if (length == 0)
            break;
        for (size_t i = 0; i < length && at < size; ++i, ++at) {
            const auto c = static_cast<unsigned char>(data[at]);
            if (c == '.' || c == ';' || c == '(' || c == ')' || c == '\\') {
                text += '\\';
                text += static_cast<char>(c);
                bytes += '\\';
                bytes += static_cast<char>(c);
            } else if (c >= 0x80) {
                append_decimal(text, c);
                bytes += static_cast<char>(c);
                wide = true;
            } else if (c <= 0x20 || c == 0x7F) {
                append_decimal(text, c);
                append_decimal(bytes, c);
            } else {
                text += static_cast<char>(c);
                bytes += static_cast<char>(c);
            }
        }
        text += '.';
        bytes += '.';
    }
    if (!wide)
        return text;
    const std::optional<std::string> a_label = a_label_name(bytes);
    if (!a_label)
        return text; // no name: the service will say so
    return *a_label + ".";
}

// Whether the name ends in the root label (ldns_dname_absolute prints the name to tell).
bool is_absolute(const ldns_rdf *rdf) {
    const uint8_t *data = ldns_rdf_data(rdf);
    const size_t size = ldns_rdf_size(rdf);
    for (size_t at = 0; at < size; at += size_t(data[at]) + 1)
        if (data[at] == 0)
            return at + 1 == size;
    return false;
}

// An IPv4 address in its dotted form.
std::string ipv4_text(const ldns_rdf *rdf) {
    if (!rdf || ldns_rdf_size(rdf) != 4)
        return rdf_text(rdf);
    const uint8_t *d = ldns_rdf_data(rdf);
    return std::to_string(d[0]) + "." + std::to_string(d[1]) + "." + std::to_string(d[2]) + "." + std::to_string(d[3]);
}

// The character-strings of a TXT record, joined: the record's data as the service holds it. joined
// is set when the strings were not those of one long text split as zone files split it (every
// string but the last of 255 bytes): the record's data is not what the file wrote.
std::string txt_data(const ldns_rr *rr, bool &joined) {
    std::string out;
    joined = false;
    const size_t count = ldns_rr_rd_count(rr);
    for (size_t i = 0; i < count; ++i) {
        const ldns_rdf *rdf = ldns_rr_rdf(rr, i);
        const uint8_t *data = ldns_rdf_data(rdf);
        if (ldns_rdf_size(rdf) == 0)
            continue;
        const size_t length = std::min<size_t>(data[0], ldns_rdf_size(rdf) - 1);
        if (i + 1 < count && length != 255)
            joined = true;
        out.append(reinterpret_cast<const char *>(data) + 1, length);
    }
    return out;
}

// What becomes of a record of the file.
struct Verdict {
    enum Kind { taken, skipped, passed_over, refused } kind = taken;
    Reason reason; // skipped and refused
};

Verdict skip(Reason reason) {
    return {Verdict::skipped, std::move(reason)};
}

Verdict refuse(Reason reason) {
    return {Verdict::refused, std::move(reason)};
}

// A host name's characters as the service takes them: letters, digits, hyphens and underscores
// in A-label form, "*" as a label of its own.
bool service_takes_host(std::string_view host) {
    for (size_t at = 0; at < host.size();) {
        const size_t end = std::min(host.find('.', at), host.size());
        const std::string_view label = host.substr(at, end - at);
        if (label != "*")
            for (const char c : label)
                if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
                    return false;
        at = end + 1;
    }
    return true;
}

// The first character of an owner's bytes that no host name may hold, as "U+202E"; empty when
// none is (not_utf8 set when the bytes are not UTF-8).
std::string refused_character(const ldns_rdf *owner, uint64_t &not_utf8) {
    const uint8_t *data = ldns_rdf_data(owner);
    const size_t size = ldns_rdf_size(owner);
    for (size_t at = 0; at < size;) {
        const size_t length = data[at++];
        const std::string_view label(reinterpret_cast<const char *>(data) + at, std::min(length, size - at));
        at += length;
        for (size_t i = 0; i < label.size();) {
            size_t bad = 0;
            const size_t sequence = utf8_sequence_length(label.substr(i), bad);
            if (sequence == 0) {
                not_utf8 = 1;
                return {};
            }
            size_t next = i;
            const char32_t c = next_utf8_character(label, next);
            const std::string_view character = label.substr(i, sequence);
            i += sequence;
            const bool taken = c < 0x80 ? std::isalnum(static_cast<int>(c)) || c == '-' || c == '_' || label == "*"
                                        : a_label_name(character).has_value();
            if (!taken)
                return code_point_name(c);
        }
    }
    return {};
}

// Why the service would refuse a host name of the file: the first character of the owner that no
// host name may hold, as "U+202E" in text, or number 1 when the owner's bytes are not UTF-8.
Reason refused_host(const ldns_rdf *owner, const std::string &host) {
    Reason reason = because(ReasonCode::owner_refused);
    reason.host = host;
    reason.text = refused_character(owner, reason.number);
    return reason;
}

// The record for the service, or why it is not one.
Verdict convert(const ldns_rr *rr, const std::string &origin, const Attributes *attributes, ZoneRecord &record,
                bool &joined) {
    const ldns_rdf *owner_rdf = ldns_rr_owner(rr);
    // ldns joins the origin to a relative name without checking the length, or leaves the name
    // relative when it cannot join them.
    if (!owner_rdf || ldns_rdf_size(owner_rdf) > LDNS_MAX_DOMAINLEN || !is_absolute(owner_rdf))
        return refuse(because(ReasonCode::owner_too_long));
    const std::string owner = ascii_lower(name_text(owner_rdf));
    if (owner.find("\\000") != std::string::npos)
        return refuse(because(ReasonCode::owner_nul));
    const ldns_rr_type type = ldns_rr_get_type(rr);
    if (owner == origin)
        record.host = "@";
    else if (owner.size() > origin.size() + 1 && owner.ends_with("." + origin))
        record.host = owner.substr(0, owner.size() - origin.size() - 1);
    else
        return skip(because(ReasonCode::outside_zone, origin));
    if (ldns_rr_get_class(rr) != LDNS_RR_CLASS_IN)
        return skip(because(ReasonCode::other_class, taken(ldns_rr_class2str(ldns_rr_get_class(rr)))));
    record.type = taken(ldns_rr_type2str(type));
    switch (type) {
    case LDNS_RR_TYPE_A:
        record.value = ipv4_text(ldns_rr_rdf(rr, 0));
        break;
    case LDNS_RR_TYPE_AAAA:
        record.value = rdf_text(ldns_rr_rdf(rr, 0));
        break;
    case LDNS_RR_TYPE_CNAME:
    case LDNS_RR_TYPE_NS:
        record.value = name_text(ldns_rr_rdf(rr, 0));
        break;
    case LDNS_RR_TYPE_MX:
        record.mx = std::to_string(ldns_rdf2native_int16(ldns_rr_rdf(rr, 0)));
        record.value = name_text(ldns_rr_rdf(rr, 1));
        break;
    case LDNS_RR_TYPE_TXT:
        record.value = txt_data(rr, joined);
        if (record.value.find('\0') != std::string::npos)
            return refuse(because(ReasonCode::txt_nul));
        break;
    case LDNS_RR_TYPE_SOA:
        // The zone's own SOA is the service's (every export writes one): not news to the reader.
        if (record.host == "@")
            return {Verdict::passed_over, {}};
        return skip(because(ReasonCode::soa_below_apex));
    default: {
        Reason reason = because(ReasonCode::type_not_held);
        reason.type = record.type;
        return skip(std::move(reason));
    }
    }
    // Checked once the record is one the service holds: a skipped record is never sent.
    if (record.host != "@" && !service_takes_host(record.host))
        return refuse(refused_host(owner_rdf, record.host));
    record.ttl = std::to_string(ldns_rr_ttl(rr));
    record.line = std::string(default_record_line);
    if (attributes) {
        if (attributes->url) {
            if (type != LDNS_RR_TYPE_TXT)
                return skip(because(ReasonCode::url_not_txt));
            record.type = "URL";
        }
        record.enabled = !attributes->disabled;
        if (!attributes->line.empty())
            record.line = attributes->line;
        if (!is_record_line(record.line)) {
            Reason reason = because(ReasonCode::line_unknown);
            reason.record_line = record.line;
            return skip(std::move(reason));
        }
    }
    return {};
}

// A syntax error as the reader tells it, with ldns's own words.
Reason syntax_error(ldns_status status) {
    Reason reason = because(ReasonCode::syntax, ldns_get_errorstr_by_id(status));
    switch (status) {
    case LDNS_STATUS_SYNTAX_TYPE_ERR:
        reason.syntax = SyntaxKind::type;
        break;
    case LDNS_STATUS_SYNTAX_CLASS_ERR:
        reason.syntax = SyntaxKind::class_;
        break;
    case LDNS_STATUS_SYNTAX_TTL_ERR:
        reason.syntax = SyntaxKind::ttl;
        break;
    case LDNS_STATUS_DOMAINNAME_OVERFLOW:
    case LDNS_STATUS_DOMAINNAME_UNDERFLOW:
    case LDNS_STATUS_SYNTAX_DNAME_ERR:
    case LDNS_STATUS_EMPTY_LABEL:
        reason.syntax = SyntaxKind::name;
        break;
    case LDNS_STATUS_LABEL_OVERFLOW:
        reason.syntax = SyntaxKind::label;
        break;
    case LDNS_STATUS_INVALID_IP4:
    case LDNS_STATUS_INVALID_IP6:
        reason.syntax = SyntaxKind::address;
        break;
    case LDNS_STATUS_INVALID_INT:
    case LDNS_STATUS_SYNTAX_INTEGER_OVERFLOW:
        reason.syntax = SyntaxKind::number;
        break;
    case LDNS_STATUS_INVALID_STR:
    case LDNS_STATUS_SYNTAX_BAD_ESCAPE:
    case LDNS_STATUS_DDD_OVERFLOW:
        reason.syntax = SyntaxKind::text;
        break;
    case LDNS_STATUS_SYNTAX_RDATA_ERR:
    case LDNS_STATUS_SYNTAX_MISSING_VALUE_ERR:
    case LDNS_STATUS_SYNTAX_SUPERFLUOUS_TEXT_ERR:
    case LDNS_STATUS_RDATA_OVERFLOW:
        reason.syntax = SyntaxKind::data;
        break;
    default:
        break;
    }
    return reason;
}

// ldns puts this TTL on a record that has none while no $TTL was seen: it is then the last one
// given, or the SOA's minimum for an SOA, as name servers read it (RFC 1035, RFC 2308).
constexpr uint32_t no_ttl = 0xFFFFFFFEu;

} // namespace

std::string zone_record_of(const ldns_struct_rr *rr, std::string_view origin, ZoneRecord &record) {
    bool joined = false;
    const Verdict verdict = convert(rr, comparable_name(origin) + ".", nullptr, record, joined);
    if (verdict.kind == Verdict::taken)
        return {};
    return reason_text(verdict.kind == Verdict::passed_over ? because(ReasonCode::soa_below_apex) : verdict.reason);
}

std::string canonical_ipv6(const std::string &value) {
    ldns_rdf *address = ldns_rdf_new_frm_str(LDNS_RDF_TYPE_AAAA, value.c_str());
    if (!address)
        return value;
    std::string text = rdf_text(address);
    ldns_rdf_deep_free(address);
    return text;
}

ZoneRead read_zone(std::string_view text, std::string_view origin) {
    ZoneRead read;
    const std::string zone_origin = comparable_name(origin) + ".";
    Prepared prepared = prepare(text, zone_origin);
    read.errors = std::move(prepared.errors);
    const TextStream file = text_stream(prepared.text);
    if (!file) {
        read.errors.push_back({0, because(ReasonCode::text_unreadable)});
        return read;
    }
    ldns_rdf *current_origin = ldns_dname_new_frm_str(zone_origin.c_str());
    ldns_rdf *previous = nullptr;
    // ldns replaces both on $ORIGIN and with each owner; they are freed once it is done.
    uint32_t default_ttl = no_ttl;
    std::optional<uint32_t> last_ttl;
    int line_number = 1;
    while (!std::feof(file.get())) {
        const int before = line_number;
        ldns_rr *parsed = nullptr;
        const ldns_status status =
            ldns_rr_new_frm_fp_l(&parsed, file.get(), &default_ttl, &current_origin, &previous, &line_number);
        const Rr rr(parsed);
        if (status == LDNS_STATUS_SYNTAX_EMPTY || status == LDNS_STATUS_SYNTAX_TTL ||
            status == LDNS_STATUS_SYNTAX_ORIGIN)
            continue;
        const int first = start_line(prepared, before);
        if (status == LDNS_STATUS_SYNTAX_INCLUDE) {
            read.errors.push_back({first, because(ReasonCode::include_directive)});
            continue;
        }
        if (status != LDNS_STATUS_OK || !rr) {
            read.errors.push_back({first, syntax_error(status)});
            continue;
        }
        if (ldns_rr_ttl(rr.get()) != no_ttl)
            last_ttl = ldns_rr_ttl(rr.get());
        else if (last_ttl)
            ldns_rr_set_ttl(rr.get(), *last_ttl);
        else if (ldns_rr_get_type(rr.get()) == LDNS_RR_TYPE_SOA && ldns_rr_rd_count(rr.get()) == 7)
            ldns_rr_set_ttl(rr.get(), *(last_ttl = ldns_rdf2native_int32(ldns_rr_rdf(rr.get(), 6))));
        else {
            read.errors.push_back({first, because(ReasonCode::no_ttl)});
            continue;
        }
        ZoneRecord record;
        record.file_line = first;
        const auto found = prepared.attributes.find(first);
        bool joined = false;
        Verdict verdict = convert(rr.get(), zone_origin, found == prepared.attributes.end() ? nullptr : &found->second,
                                  record, joined);
        switch (verdict.kind) {
        case Verdict::taken:
            if (joined) {
                Reason reason = because(ReasonCode::txt_joined);
                reason.number = ldns_rr_rd_count(rr.get());
                read.warnings.push_back({first, std::move(reason)});
            }
            read.records.push_back(std::move(record));
            break;
        case Verdict::skipped:
            read.skipped.push_back({first, printed(rr.get()), std::move(verdict.reason)});
            break;
        case Verdict::refused:
            read.errors.push_back({first, std::move(verdict.reason)});
            break;
        case Verdict::passed_over:
            break;
        }
    }
    ldns_rdf_deep_free(current_origin);
    ldns_rdf_deep_free(previous);
    std::stable_sort(read.errors.begin(), read.errors.end(),
                     [](const LineError &a, const LineError &b) { return a.file_line < b.file_line; });
    return read;
}

std::string file_origin(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        const std::vector<std::string_view> tokens = leading_tokens(line);
        if (tokens.empty())
            continue; // blank, or a comment
        if (ascii_lower(tokens[0]) == "$origin")
            return tokens.size() > 1 && written_absolute(tokens[1])
                       ? std::string(tokens[1].substr(0, tokens[1].size() - 1))
                       : std::string();
        if (!tokens[0].starts_with('$'))
            return {};
    }
    return {};
}

ZoneRead read_zone_file(std::string_view path, std::string_view origin) {
    const std::optional<std::string> text = read_named_file(path);
    if (!text) {
        ZoneRead read;
        const int error = errno;
        Reason reason = because(ReasonCode::file_unreadable, std::strerror(error));
        reason.number = static_cast<uint64_t>(error);
        read.errors.push_back({0, std::move(reason)});
        return read;
    }
    return read_zone(*text, origin);
}

} // namespace vexora::zone
