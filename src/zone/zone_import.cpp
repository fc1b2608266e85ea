#include "zone/zone_import.h"

#include "api/record_choices.h"
#include "text/ascii_case.h"
#include "text/utf8_path.h"
#include "zone/international_name.h"
#include "zone/zone_export.h"

#include <ldns/ldns.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vexora::zone {
namespace {

struct RrFree {
    void operator()(ldns_rr *rr) const { ldns_rr_free(rr); }
};
struct FileClose {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using Rr = std::unique_ptr<ldns_rr, RrFree>;
using File = std::unique_ptr<std::FILE, FileClose>;

// ldns reads a stream: the text in memory, opened as one.
File text_stream(std::string &text) {
#ifdef _WIN32
    // No fmemopen: a temporary file that Windows removes when it is closed ("D").
    wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
    if (!GetTempPathW(MAX_PATH + 1, folder) || !GetTempFileNameW(folder, L"vxz", 0, name))
        return nullptr;
    File file(_wfopen(name, L"w+bD"));
    if (!file) {
        DeleteFileW(name);
        return nullptr;
    }
    if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size())
        return nullptr;
    std::rewind(file.get());
    return file;
#else
    return File(fmemopen(text.data(), text.size(), "r"));
#endif
}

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

// The text with each structured comment turned into the record it holds, and those records'
// attributes by line number.
std::string uncomment(std::string_view text, std::map<int, Attributes> &attributes, std::vector<std::string> &lines) {
    std::string out;
    out.reserve(text.size());
    int number = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        const std::string_view marker = structured_comment;
        if (line.starts_with(marker) && line.size() > marker.size() && line[marker.size()] == ' ') {
            const size_t rest = line.find(attributes_end);
            if (rest != std::string_view::npos) {
                Attributes found;
                std::string_view words = line.substr(marker.size(), rest - marker.size());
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
                attributes[number] = found;
                line = line.substr(rest + attributes_end.size());
            }
        }
        lines.emplace_back(line);
        out.append(line).push_back('\n');
    }
    return out;
}

// The first line at or after from that is neither blank nor only a comment: where ldns's next
// record starts.
int start_line(const std::vector<std::string> &lines, int from) {
    for (int n = from; n <= static_cast<int>(lines.size()); ++n) {
        const std::string &line = lines[static_cast<size_t>(n - 1)];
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

// A name as ldns writes it, a U-label in A-label form: ldns writes each byte outside ASCII as \DDD, so a
// U-label typed in UTF-8 comes back as those escapes and is decoded and mapped here.
std::string name_text(const ldns_rdf *rdf) {
    const std::string text = rdf_text(rdf);
    std::string bytes;
    bool wide = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto digit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
        if (text[i] == '\\' && digit(i + 1) && digit(i + 2) && digit(i + 3)) {
            const int value = (text[i + 1] - '0') * 100 + (text[i + 2] - '0') * 10 + (text[i + 3] - '0');
            if (value >= 0x80 && value <= 0xFF) {
                bytes += static_cast<char>(value);
                wide = true;
                i += 3;
                continue;
            }
        }
        bytes += text[i];
        if (text[i] == '\\' && i + 1 < text.size())
            bytes += text[++i]; // an escaped character stays escaped
    }
    if (!wide)
        return text;
    const std::optional<std::string> a_label = a_label_name(bytes);
    if (!a_label)
        return text; // no name: the service will say so
    return *a_label + (bytes.ends_with('.') ? "." : "");
}

// The character-strings of a TXT record, joined: the record's data as the service holds it.
std::string txt_data(const ldns_rr *rr) {
    std::string out;
    for (size_t i = 0; i < ldns_rr_rd_count(rr); ++i) {
        const ldns_rdf *rdf = ldns_rr_rdf(rr, i);
        const uint8_t *data = ldns_rdf_data(rdf);
        if (ldns_rdf_size(rdf) > 0)
            out.append(reinterpret_cast<const char *>(data) + 1, std::min<size_t>(data[0], ldns_rdf_size(rdf) - 1));
    }
    return out;
}

// The record for the service, or the reason it cannot hold it.
std::string convert(const ldns_rr *rr, const std::string &origin, const Attributes *attributes, ZoneRecord &record) {
    if (ldns_rr_get_class(rr) != LDNS_RR_CLASS_IN)
        return "class " + taken(ldns_rr_class2str(ldns_rr_get_class(rr))) + ": the service holds IN records only";
    const std::string owner = ascii_lower(name_text(ldns_rr_owner(rr)));
    if (owner == origin)
        record.host = "@";
    else if (owner.size() > origin.size() + 1 && owner.ends_with("." + origin))
        record.host = owner.substr(0, owner.size() - origin.size() - 1);
    else
        return "outside the zone " + origin;
    const ldns_rr_type type = ldns_rr_get_type(rr);
    record.type = taken(ldns_rr_type2str(type));
    switch (type) {
    case LDNS_RR_TYPE_A:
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
        record.value = txt_data(rr);
        break;
    case LDNS_RR_TYPE_SOA:
        return "SOA: the service keeps the zone's SOA itself";
    default:
        return "type " + record.type + ": the service holds " + listed_record_types() + " records only";
    }
    record.ttl = std::to_string(ldns_rr_ttl(rr));
    record.line = std::string(default_record_line);
    if (attributes) {
        if (attributes->url) {
            if (type != LDNS_RR_TYPE_TXT)
                return "a URL forwarding is written as TXT data";
            record.type = "URL";
        }
        record.enabled = !attributes->disabled;
        if (!attributes->line.empty())
            record.line = attributes->line;
        if (!is_record_line(record.line))
            return "line " + record.line + ": the service's lines are " + listed_record_lines();
    }
    return {};
}

} // namespace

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
    std::map<int, Attributes> attributes;
    std::vector<std::string> lines;
    std::string plain = uncomment(text, attributes, lines);
    const std::string zone_origin = comparable_name(origin) + ".";
    const File file = text_stream(plain);
    if (!file) {
        read.errors.push_back({0, "cannot read the text"});
        return read;
    }
    ldns_rdf *current_origin = ldns_dname_new_frm_str(zone_origin.c_str());
    ldns_rdf *previous = nullptr;
    // ldns replaces both on $ORIGIN and with each owner; they are freed once it is done.
    uint32_t default_ttl = 600; // the add dialog's TTL, for records without one and no $TTL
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
        const int first = start_line(lines, before);
        if (status == LDNS_STATUS_SYNTAX_INCLUDE) {
            read.errors.push_back({first, "$INCLUDE is not read (it would read another file)"});
            break;
        }
        if (status != LDNS_STATUS_OK || !rr) {
            read.errors.push_back({first, ldns_get_errorstr_by_id(status)});
            break;
        }
        ZoneRecord record;
        record.file_line = first;
        const auto found = attributes.find(first);
        const std::string reason =
            convert(rr.get(), zone_origin, found == attributes.end() ? nullptr : &found->second, record);
        if (reason.empty())
            read.records.push_back(std::move(record));
        else
            read.skipped.push_back({first, printed(rr.get()), reason});
    }
    ldns_rdf_deep_free(current_origin);
    ldns_rdf_deep_free(previous);
    if (!read.errors.empty()) {
        read.records.clear();
        read.skipped.clear();
    }
    return read;
}

ZoneRead read_zone_file(std::string_view path, std::string_view origin) {
    const std::optional<std::string> text = read_named_file(path);
    if (!text) {
        ZoneRead read;
        read.errors.push_back({0, std::strerror(errno)});
        return read;
    }
    return read_zone(*text, origin);
}

} // namespace vexora::zone
