#pragma once
// File names are UTF-8 text everywhere in this program; Windows would read a narrow name in its
// ANSI code page, so a name reaches the file system through this path.

#include <filesystem>
#include <string>
#include <string_view>

namespace vexora {

inline std::filesystem::path utf8_path(std::string_view name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

} // namespace vexora
