#pragma once
// A folder of a test's own under the temporary folder, removed with everything in it.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#ifdef _WIN32
#include <random>
#endif

namespace vexora::test {

// A new folder under the temporary folder whose name starts with the prefix; throws when none
// can be made.
inline std::filesystem::path new_temporary_folder(const std::string &prefix) {
#ifdef _WIN32
    // No mkdtemp: a random name, made only if no folder has it yet.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto path = std::filesystem::temp_directory_path() / (prefix + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(path, error))
            return path;
    }
#else
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (mkdtemp(pattern.data()))
        return pattern;
#endif
    throw std::runtime_error("cannot make a temporary folder");
}

class ScratchFolder {
public:
    ScratchFolder() : m_path(new_temporary_folder("vexora-test-")) {}
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace vexora::test
