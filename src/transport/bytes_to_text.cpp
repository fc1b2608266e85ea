#include "transport/bytes_to_text.h"

#include "text/ascii_case.h"
#include "text/utf8.h"

#ifdef _WIN32
#include "text/process_text.h"

#include <windows.h>
#else
#include <iconv.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace vexora {
namespace {

// Inside this unnamed namespace the name hides the char32_t constant of text/utf8.h, so appending
// it adds three UTF-8 bytes.
constexpr char replacement_character[] = "\xEF\xBF\xBD";

bool is_utf8_name(const std::string &name) {
    // The length test spares other names the lower-case copy.
    if (name.size() != 5 && name.size() != 4)
        return false;
    const std::string lower = ascii_lower(name);
    return lower == "utf-8" || lower == "utf8";
}

// The end of the run of ASCII bytes from i: eight at a time, as replies are mostly ASCII.
size_t ascii_run_end(const unsigned char *p, size_t i, size_t n) {
    while (i + 8 <= n) {
        std::uint64_t word;
        // Copied rather than read through a cast pointer, because p + i need not be aligned for a
        // 64-bit read.
        std::memcpy(&word, p + i, 8);
        // A byte outside ASCII has its top bit set, so one mask tests all eight in either byte
        // order; the loop below then finds which byte it was.
        if (word & 0x8080808080808080ULL)
            break;
        i += 8;
    }
    while (i < n && p[i] < 0x80)
        ++i;
    return i;
}

// Where the well-formed UTF-8 that starts at `at` ends; there, `bad` is the length of the ill-formed
// sequence that follows.
size_t well_formed_end(std::string_view bytes, size_t at, size_t &bad) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const size_t n = bytes.size();
    // Each round passes one multi-byte sequence and the ASCII run after it. When the end is
    // reached without a fault, bad keeps the value the caller gave it.
    for (at = ascii_run_end(p, at, n); at < n; at = ascii_run_end(p, at, n)) {
        const size_t len = utf8_sequence_length(bytes.substr(at), bad);
        if (len == 0)
            break;
        at += len;
    }
    return at;
}

bool starts_with_bom(std::string_view bytes) {
    return bytes.starts_with("\xEF\xBB\xBF");
}

// Whether the bytes are UTF-8 as they stand: well-formed and without a byte-order mark.
bool text_as_is(const std::string &bytes) {
    size_t bad = 0;
    // A byte-order mark is itself well-formed UTF-8, so it needs its own test; without it the mark
    // would stay in the text handed back.
    return !starts_with_bom(bytes) && well_formed_end(bytes, 0, bad) == bytes.size();
}

std::string decode_utf8(const std::string &bytes) {
    const size_t n = bytes.size();
    size_t i = starts_with_bom(bytes) ? 3 : 0;
    std::string text;
    text.reserve(n - i);
    while (i < n) {
        size_t bad = 0;
        const size_t run = well_formed_end(bytes, i, bad);
        text.append(bytes, i, run - i);
        i = run;
        if (i < n) {
            text += replacement_character;
            // bad is at least 1 here, so the loop always advances. E2 82 41 becomes one U+FFFD
            // followed by "A".
            i += bad;
        }
    }
    return text;
}

#ifdef _WIN32
// Windows has no iconv: its code pages stand in, chosen by the charset name.
unsigned code_page_of(const std::string &charset) {
    std::string name;
    // Spellings differ in their separators: "Shift_JIS" and "shift-jis" both become "shiftjis",
    // the form the table uses.
    for (char c : charset)
        if (c != '-' && c != '_')
            name += ascii_lower(c);
    struct Named {
        const char *name;
        unsigned code_page;
    };
    static constexpr Named names[] = {
        {"gbk", 936},     {"gb2312", 936},   {"cp936", 936},   {"gb18030", 54936}, {"big5", 950},
        {"cp950", 950},   {"shiftjis", 932}, {"sjis", 932},    {"eucjp", 20932},   {"euckr", 51949},
        {"koi8r", 20866}, {"koi8u", 21866},  {"ascii", 20127}, {"usascii", 20127}, {"latin1", 28591},
    };
    for (const Named &n : names)
        if (name == n.name)
            return n.code_page;
    const auto number_after = [&name](const char *prefix, unsigned low, unsigned high) -> unsigned {
        const size_t length = std::strlen(prefix);
        if (name.compare(0, length, prefix) != 0 || name.size() == length || name.size() > length + 2)
            return 0;
        unsigned value = 0;
        for (size_t i = length; i < name.size(); ++i) {
            if (name[i] < '0' || name[i] > '9')
                return 0;
            value = value * 10 + static_cast<unsigned>(name[i] - '0');
        }
        return value >= low && value <= high ? value : 0;
    };
    // "ISO-8859-15" has become "iso885915", so part is 15 and the code page 28605. A part of 0
    // means no match.
    if (const unsigned part = number_after("iso8859", 1, 16))
        return 28590 + part;
    if (const unsigned page = number_after("windows", 1250, 1258))
        return page;
    return 0;
}

// Appends the UTF-16 of bytes in the code page; false when they hold an invalid sequence.
bool append_wide(std::wstring &wide, unsigned code_page, const char *bytes, int size) {
    // This first call only measures. A failure returns before wide is touched, which the trial
    // loop in decode_with_code_page relies on.
    const int length = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes, size, nullptr, 0);
    if (length <= 0)
        return false;
    const size_t at = wide.size();
    wide.resize(at + static_cast<size_t>(length));
    MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes, size, wide.data() + at, length);
    return true;
}

std::string decode_with_code_page(const std::string &bytes, const std::string &charset) {
    const unsigned code_page = code_page_of(charset);
    if (code_page == 0 || !IsValidCodePage(code_page))
        return {};
    std::wstring wide;
    // Empty input is kept out because MultiByteToWideChar reports a size of 0 as an error, which
    // would look like an invalid sequence.
    if (!bytes.empty() && !append_wide(wide, code_page, bytes.data(), static_cast<int>(bytes.size()))) {
        // Somewhere an invalid sequence: take one character at a time (its length by trial, up to
        // the four bytes of GB 18030) and replace each byte that starts none, as iconv would.
        wide.clear();
        size_t i = 0;
        while (i < bytes.size()) {
            size_t length = 1;
            // The shortest length that converts wins: for D6 D0 in GBK, D6 alone fails and the
            // pair succeeds, so i moves on by two.
            while (length <= 4 && i + length <= bytes.size() &&
                   !append_wide(wide, code_page, bytes.data() + i, static_cast<int>(length)))
                ++length;
            if (length > 4 || i + length > bytes.size()) {
                wide += L'\xFFFD';
                length = 1;
            }
            i += length;
        }
    }
    std::string text = wide_to_text(wide);
    // A mark in the source character set has become U+FEFF by now, whose UTF-8 form is these three
    // bytes.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    return text;
}
#else
struct IconvCloser {
    void operator()(void *cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

std::string decode_with_iconv(const std::string &bytes, const std::string &charset) {
    iconv_t opened = iconv_open("UTF-8", charset.c_str());
    // Tested before cd takes ownership, so that iconv_close never receives the failure value.
    if (opened == reinterpret_cast<iconv_t>(-1))
        return {};
    // Closes the converter on every way out, also when growing text throws.
    std::unique_ptr<void, IconvCloser> cd(opened);
    std::string text;
    char *in = const_cast<char *>(bytes.data());
    size_t in_left = bytes.size();
    char buffer[4096];
    while (in_left > 0) {
        char *out = buffer;
        size_t out_left = sizeof buffer;
        const size_t rc = iconv(static_cast<iconv_t>(cd.get()), &in, &in_left, &out, &out_left);
        // iconv moves out past what it wrote even when it then stops with an error, so the output
        // is kept before rc is examined.
        text.append(buffer, out - buffer);
        if (rc != static_cast<size_t>(-1))
            continue;
        // Only the buffer was full: in and in_left already stand after the converted part, and the
        // next round goes on from there with an empty buffer.
        if (errno == E2BIG)
            continue;
        text += replacement_character;
        if (errno == EINVAL) // truncated sequence at the end
            break;
        ++in; // an invalid byte: replace it and go on
        --in_left;
    }
    char *out = buffer;
    size_t out_left = sizeof buffer;
    // A call without input writes out anything the converter still holds back and returns it to
    // its initial state.
    iconv(static_cast<iconv_t>(cd.get()), nullptr, nullptr, &out, &out_left);
    text.append(buffer, out - buffer);
    // A byte-order mark that the converter passed through.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    return text;
}

#endif

} // namespace

std::string bytes_to_text(std::string &&bytes, const std::string &charset) {
    // The buffer is moved from only after both tests pass, so the copying overload below still
    // sees it whole.
    if (is_utf8_name(charset) && text_as_is(bytes))
        return std::move(bytes);
    return bytes_to_text(static_cast<const std::string &>(bytes), charset);
}

std::string bytes_to_text(const std::string &bytes, const std::string &charset) {
    try {
        if (is_utf8_name(charset))
            return decode_utf8(bytes);
#ifdef _WIN32
        return decode_with_code_page(bytes, charset);
#else
        return decode_with_iconv(bytes, charset);
#endif
    } catch (const std::bad_alloc &) {
        return {};
    }
}

} // namespace vexora
