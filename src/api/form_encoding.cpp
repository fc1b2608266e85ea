/*
 * Builds the form body that call_api posts: credentials first, then the format, then the caller's
 * fields. The result holds the password, so the caller must wipe it after sending.
 */
#include "api/form_encoding.h"

#include "api/client_state.h"

namespace vexora {

std::string form_encode(std::string_view value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Worst case, every byte becomes "%XX"; growth would leave part of a password in a freed
    // buffer.
    out.reserve(value.size() * 3);
    // Unsigned, so that c >> 4 stays within 0 to 15: byte 0xE5 gives "%E5".
    for (unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
            c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::string request_body(std::string_view account, std::string_view password, const std::vector<FormField> &fields) {
    // Reserved once, so the password is never left behind in a buffer that growth released.
    size_t size = 64 + 3 * (account.size() + password.size());
    for (const FormField &field : fields)
        size += 2 + field.key.size() + 3 * field.value.size();
    std::string body;
    body.reserve(size);
    body += "login_email=";
    body += form_encode(account);
    body += "&login_password=";
    std::string encoded_password = form_encode(password);
    body += encoded_password;
    // This copy would otherwise be freed with the password still readable.
    wipe(encoded_password);
    body += "&format=xml";
    for (const FormField &field : fields) {
        body += '&';
        // Keys go in unencoded, so they must hold only form-safe characters.
        body += field.key;
        body += '=';
        body += form_encode(field.value);
    }
    return body;
}

} // namespace vexora
