#pragma once
// File names are UTF-8 text everywhere in this program; Windows would read a narrow name in its
// ANSI code page, so a name reaches the file system through this path.

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace vexora {

inline std::filesystem::path utf8_path(std::string_view name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// The whole content of the file of that name; none when it cannot be opened (errno says why).
inline std::optional<std::string> read_named_file(std::string_view name) {
    std::ifstream in(utf8_path(name), std::ios::binary);
    if (!in.is_open())
        return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace vexora
