#include "zone/international_name.h"

#include "text/ascii_case.h"

#include <idn2.h>

#include <algorithm>
#include <memory>

namespace vexora::zone {
namespace {

struct Idn2Free {
    void operator()(char *text) const { idn2_free(text); }
};
using Idn2Text = std::unique_ptr<char, Idn2Free>;

} // namespace

std::string normalised_name(std::string_view name) {
    if (!name.empty() && name.back() == '.')
        name.remove_suffix(1);
    return ascii_lower(name);
}

std::optional<std::string> a_label_name(std::string_view name) {
    const std::string input(name);
    if (input.find('\0') != std::string::npos)
        return std::nullopt;
    char *output = nullptr;
    const int result = idn2_to_ascii_8z(input.c_str(), &output, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    const Idn2Text owned(output);
    if (result != IDN2_OK || !owned)
        return std::nullopt;
    // The mapping lowers ASCII letters too; only the trailing dot is left to drop.
    return normalised_name(owned.get());
}

std::string comparable_name(std::string_view name) {
    // An ASCII name maps to itself in lower case: no need for the mapping tables, which a plan of a
    // large zone would consult twice a record.
    const bool ascii =
        std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii)
        return normalised_name(name);
    return a_label_name(name).value_or(normalised_name(name));
}

std::optional<std::string> name_within(std::string_view name, std::string_view zone) {
    if (zone.empty())
        return std::nullopt;
    if (name == zone)
        return std::string();
    if (name.size() > zone.size() + 1 && name.ends_with(zone) && name[name.size() - zone.size() - 1] == '.')
        return std::string(name.substr(0, name.size() - zone.size() - 1));
    return std::nullopt;
}

std::string u_label_name(std::string_view name) {
    const std::string input(name);
    if (input.find("xn--") == std::string::npos && input.find("XN--") == std::string::npos)
        return input;
    char *output = nullptr;
    const int result = idn2_to_unicode_8z8z(input.c_str(), &output, 0);
    const Idn2Text owned(output);
    return result == IDN2_OK && owned ? std::string(owned.get()) : input;
}

} // namespace vexora::zone
