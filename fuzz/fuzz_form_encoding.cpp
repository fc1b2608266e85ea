// The form encoder over any bytes: only the safe set comes out, and decoding gives the input back.
#include "api/form_encoding.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool is_safe(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
           c == '.' || c == '_';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1; // lower-case digits are not what the encoder writes
}

// Strict inverse of the encoder: a byte that is neither safe, '+' nor part of an upper-case %XX
// escape aborts, so decoding also checks the output alphabet.
std::string decode(std::string_view encoded) {
    std::string out;
    for (size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both digits must exist before they are read; "%4" at the end aborts.
            if (i + 2 >= encoded.size())
                abort();
            const int high = hex_value(encoded[i + 1]), low = hex_value(encoded[i + 2]);
            if (high < 0 || low < 0)
                abort();
            // "%E4" gives 14 * 16 + 4 = 228, stored as the byte E4.
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (is_safe(c)) {
            out += c;
        } else {
            abort();
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    // Fields are separated by NUL bytes: account, password, then values of fixed keys.
    std::vector<std::string> parts;
    size_t from = 0;
    // Runs at least once, so parts[0] exists even for empty input. A trailing NUL adds an empty
    // last part: "a\0" gives "a" and "".
    for (;;) {
        const size_t at = input.find('\0', from);
        parts.emplace_back(input.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos)
            break;
        from = at + 1;
    }
    // Each part is round-tripped first, since the expected body below is built with form_encode
    // itself and could not reveal an encoding error.
    for (const std::string &part : parts)
        if (decode(vexora::form_encode(part)) != part)
            abort();

    std::vector<vexora::FormField> fields;
    // Keys carry the part's index, so the first is "key2"; they hold only safe characters and can
    // be compared unencoded.
    for (size_t i = 2; i < parts.size(); ++i)
        fields.push_back({"key" + std::to_string(i), parts[i]});
    const std::string account = parts[0], password = parts.size() > 1 ? parts[1] : std::string();
    // Pins the order of the body: account, password, format, then the fields as given. Input
    // "a\0b\0c d" expects "login_email=a&login_password=b&format=xml&key2=c+d".
    std::string expected = "login_email=" + vexora::form_encode(account) +
                           "&login_password=" + vexora::form_encode(password) + "&format=xml";
    for (const auto &field : fields)
        expected += "&" + field.key + "=" + vexora::form_encode(field.value);
    if (vexora::request_body(account, password, fields) != expected)
        abort();
    return 0;
}
