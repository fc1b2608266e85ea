#pragma once
// Request bodies in the application/x-www-form-urlencoded serialisation of the URL Standard.

#include "utf8.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexora::sandbox {

class FormFields {
public:
    std::vector<std::pair<std::string, std::string>> pairs;
    // The first value of the key; a missing key reads as the empty text, as the service treats it.
    const std::string &get(std::string_view key) const;
};

// "+" is a blank, "%XX" a byte; nothing when a "%" is not followed by two hexadecimal digits or
// a decoded name or value is not UTF-8.
std::optional<FormFields> decode_form(std::string_view body);

} // namespace vexora::sandbox
