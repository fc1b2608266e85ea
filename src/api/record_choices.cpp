/*
 * Looks texts up in the fixed arrays of record types and lines, and joins each array into one
 * text; types compare without regard to ASCII case, lines byte for byte.
 */
#include "api/record_choices.h"

#include "text/ascii_case.h"

#include <algorithm>

namespace vexora {
namespace {

template <size_t N> bool one_of(const std::array<std::string_view, N> &choices, std::string_view text) {
    return std::find(choices.begin(), choices.end(), text) != choices.end();
}

template <size_t N> std::string listed(const std::array<std::string_view, N> &choices) {
    std::string out;
    for (std::string_view choice : choices) {
        if (!out.empty())
            out += ", ";
        out += choice;
    }
    return out;
}

} // namespace

std::string_view record_type_named(std::string_view text) {
    // The result is the array's own constant, not text: "cname" gives "CNAME", and the view stays
    // valid after text is gone.
    for (std::string_view type : record_types)
        if (type.size() == text.size() && ascii_lower(type) == ascii_lower(text))
            return type;
    return {};
}
bool is_record_line(std::string_view text) {
    return one_of(record_lines, text);
}

std::string listed_record_types() {
    return listed(record_types);
}
std::string listed_record_lines() {
    return listed(record_lines);
}

} // namespace vexora
