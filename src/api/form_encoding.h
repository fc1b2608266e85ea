#pragma once
// Request bodies in the application/x-www-form-urlencoded serialisation of the URL Standard.

#include <string>
#include <string_view>
#include <vector>

namespace vexora {

struct FormField {
    std::string key;
    std::string value;
};

// Letters, digits and "*-._" stay, the blank becomes "+", every other byte "%XX" (upper case).
std::string form_encode(std::string_view value);

// "login_email=...&login_password=...&format=xml" followed by "&key=value" per field, in order.
std::string request_body(std::string_view account, std::string_view password, const std::vector<FormField> &fields);

} // namespace vexora
