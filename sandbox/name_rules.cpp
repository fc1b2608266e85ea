/*
 * Decides whether a text is acceptable as a domain name, host name, record value, record type,
 * line or number, and brings names to one comparable form. is_record_value picks the check for a
 * record type. Domain and target host names share is_host_with_labels, which splits at the dots
 * and has is_label judge each part, while is_sub_domain applies looser rules of its own. The
 * functions keep no state between calls, so connection threads can use them at the same time.
 */
#include "name_rules.h"

#include "utf8.h"

#include <arpa/inet.h>
#include <idn2.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace vexora::sandbox {
namespace {

// Plain ranges keep the result independent of the locale and well defined for negative char
// values, unlike isalnum.
bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The code points of a UTF-8 text that the form decoder has already checked.
std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    while (!text.empty()) {
        const Utf8Char next = first_utf8(text);
        // A length of zero must end the loop: removing nothing would leave the text as it was and
        // repeat for ever.
        if (next.length == 0)
            break;
        out.push_back(next.code);
        text.remove_prefix(next.length);
    }
    return out;
}

// Covers two blocks of ideographs only; those from U+20000 on are not accepted.
bool is_chinese(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF);
}

// Empty labels are kept so that callers can reject them: "a..b" gives "a", "" and "b", and "a."
// gives "a" and "". The views point into the caller's text, which must outlive them.
std::vector<std::string_view> split_labels(std::string_view name) {
    std::vector<std::string_view> labels;
    for (;;) {
        const size_t dot = name.find('.');
        labels.push_back(name.substr(0, dot));
        if (dot == std::string_view::npos)
            return labels;
        name = name.substr(dot + 1);
    }
}

// Target host names may carry underscores (service labels such as _dmarc); domains may not.
enum class LabelKind { domain, host };

// The limit of 63 counts code points, not bytes: 63 Chinese characters pass although they take 189
// bytes.
bool is_label(std::string_view label, LabelKind kind) {
    const std::vector<char32_t> chars = code_points(label);
    if (chars.empty() || chars.size() > 63 || chars.front() == '-' || chars.back() == '-')
        return false;
    for (const char32_t c : chars) {
        // The test for c < 0x80 must come before the cast, which would cut U+4E41 down to 0x41,
        // the letter A.
        const bool ascii = c < 0x80 && (is_ascii_alnum(static_cast<char>(c)) || c == '-');
        const bool allowed = ascii || is_chinese(c) || (kind == LabelKind::host && c == '_');
        if (!allowed)
            return false;
    }
    return true;
}

// True for an empty text too, so callers that need a digit test for emptiness themselves.
bool all_digits(std::string_view text) {
    return text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_host_with_labels(std::string_view name, LabelKind kind) {
    if (name.empty() || name.size() > 253)
        return false;
    const std::vector<std::string_view> labels = split_labels(name);
    if (labels.size() < 2 || all_digits(labels.back()))
        return false;
    for (const std::string_view label : labels)
        if (!is_label(label, kind))
            return false;
    return true;
}

// The sandbox keeps its own copy of the record types and lines rather than the client's table: it
// stands in for the service independently, so a fault in the client's table shows against it.
constexpr std::array record_types{"A", "CNAME", "MX", "URL", "NS", "TXT", "AAAA"};
constexpr std::array lines{"默认", "电信", "联通",   "教育网", "搜索引擎", "移动", "铁通",
                           "国外", "百度", "Google", "有道",   "必应",     "搜搜", "搜狗"};

} // namespace

// A final dot is refused here, because it leaves an empty last label; is_target_host removes it
// first.
bool is_domain_name(std::string_view name) {
    return is_host_with_labels(name, LabelKind::domain);
}

// One label is enough, and it may be all digits or start with a hyphen, but non-ASCII bytes fail.
// "*.dev" passes and "dev.*" does not.
bool is_sub_domain(std::string_view name) {
    if (name == "@")
        return true;
    if (name.empty() || name.size() > 253)
        return false;
    const std::vector<std::string_view> labels = split_labels(name);
    for (size_t i = 0; i < labels.size(); ++i) {
        if (i == 0 && labels[i] == "*")
            continue;
        const std::string_view label = labels[i];
        if (label.empty() || label.size() > 63)
            return false;
        for (const char c : label)
            if (!is_ascii_alnum(c) && c != '-' && c != '_')
                return false;
    }
    return true;
}

bool is_target_host(std::string_view name) {
    if (!name.empty() && name.back() == '.')
        name.remove_suffix(1);
    return is_host_with_labels(name, LabelKind::host);
}

bool is_ipv4(std::string_view text) {
    in_addr address{};
    return text.size() < 16 && inet_pton(AF_INET, std::string(text).c_str(), &address) == 1;
}

bool is_ipv6(std::string_view text) {
    in6_addr address{};
    return text.size() < 46 && inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1;
}

// Only the first 8 characters are lowered, enough to match either scheme in any case. scheme is
// then the length of the prefix to skip, or 0 when neither fits.
bool is_web_address(std::string_view text) {
    const std::string lower = ascii_lower(text.substr(0, 8));
    const size_t scheme = lower.starts_with("https://") ? 8 : lower.starts_with("http://") ? 7 : 0;
    if (scheme == 0 || text.size() == scheme || text.size() > 2048)
        return false;
    // Without the unsigned cast, UTF-8 bytes from 0x80 up could be negative and be taken for
    // control characters.
    for (const char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return false;
    const std::string_view rest = text.substr(scheme);
    const std::string_view host = rest.substr(0, rest.find_first_of("/?#:"));
    return !host.empty();
}

bool is_txt_value(std::string_view text) {
    if (text.empty() || text.size() > max_txt_bytes)
        return false;
    // C0 and C1 controls, DEL, and the Unicode line and paragraph separators (the text is UTF-8).
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Past the end the missing bytes read as 0, which fits none of the sequences below, so the
        // last bytes need no special case.
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        const auto third = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
        // C2 85 is U+0085 and E2 80 A8 is U+2028. The lead byte has to match too, since a byte
        // such as 0x80 also occurs inside ordinary characters.
        if (c < 0x20 || c == 0x7F || (c == 0xC2 && next >= 0x80 && next <= 0x9F) ||
            (c == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)))
            return false;
    }
    return true;
}

bool is_known_record_type(std::string_view type) {
    for (const char *known : record_types)
        if (type == known)
            return true;
    return false;
}

bool is_known_line(std::string_view line) {
    for (const char *known : lines)
        if (line == known)
            return true;
    return false;
}

// Types compare exactly, so "a" is unknown and gives false. An MX value is the host alone: "10
// mail.example.com" fails on its space. A new type needs a branch here as well as an entry in
// record_types.
bool is_record_value(std::string_view type, std::string_view value) {
    if (type == "A")
        return is_ipv4(value);
    if (type == "AAAA")
        return is_ipv6(value);
    if (type == "CNAME" || type == "NS" || type == "MX")
        return is_target_host(value);
    if (type == "URL")
        return is_web_address(value);
    if (type == "TXT")
        return is_txt_value(value);
    return false;
}

// Eighteen digits stay below 10^18, so the sum cannot overflow 64 bits. Leading zeros are allowed,
// "007" giving 7, but they count towards the 18.
std::optional<std::uint64_t> parse_whole_number(std::string_view text) {
    if (text.empty() || text.size() > 18 || !all_digits(text))
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text)
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return value;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<std::string> a_label_name(std::string_view name) {
    if (!name.empty() && name.back() == '.')
        name.remove_suffix(1);
    // A NUL inside the name would end the C string early, and a shortened name would be converted
    // in its place.
    if (name.empty() || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    // ASCII names map to themselves in lower case, without the tables.
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return ascii_lower(name);
    char *output = nullptr;
    const int result = idn2_to_ascii_8z(std::string(name).c_str(), &output, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    // Takes over the library's buffer before the result is checked, so that each return below
    // frees it.
    const std::unique_ptr<char, decltype(&idn2_free)> owned(output, idn2_free);
    if (result != IDN2_OK || !owned)
        return std::nullopt;
    return ascii_lower(owned.get());
}

} // namespace vexora::sandbox
