/*
 * Splits a form body into name and value pairs at "&" and "=", then decodes each part. The order
 * matters: an escaped "%26" or "%3D" is decoded after the split and stays data.
 */
#include "form_decoding.h"

namespace vexora::sandbox {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> decode_component(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // An escape cut short by the end, such as "%4", gives -1 here and fails the whole
            // text.
            const int high = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
            if (high < 0 || low < 0)
                return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += c;
        }
    }
    // Checked once at the end, because one character may span several escapes: "%C3%A9" is two
    // bytes but one letter.
    if (!is_utf8(out))
        return std::nullopt;
    return out;
}

} // namespace

const std::string &FormFields::get(std::string_view key) const {
    // Static, so that the returned reference outlives the call.
    static const std::string empty;
    for (const auto &[name, value] : pairs)
        if (name == key)
            return value;
    return empty;
}

std::optional<FormFields> decode_form(std::string_view body) {
    FormFields fields;
    while (!body.empty()) {
        const size_t amp = body.find('&');
        const std::string_view pair = body.substr(0, amp);
        body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
        if (pair.empty())
            continue;
        // Only the first "=" splits: "a=b=c" gives "a" and "b=c", and "a" alone has an empty
        // value.
        const size_t eq = pair.find('=');
        auto name = decode_component(pair.substr(0, eq));
        auto value = decode_component(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
        if (!name || !value)
            return std::nullopt;
        fields.pairs.emplace_back(std::move(*name), std::move(*value));
    }
    return fields;
}

} // namespace vexora::sandbox
