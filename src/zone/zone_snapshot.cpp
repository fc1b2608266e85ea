/*
 * Writes a zone's listed records to a new file and reads such a file back whole. Writing builds a
 * name from domain and UTC time, then tries numbered variants until one can be created
 * exclusively. Reading checks the opened descriptor before it allocates or reads. Both report
 * failure through the error string of their result, not by throwing one of their own.
 */
#include "zone/zone_snapshot.h"

#include "text/utf8_path.h"
#include "zone/international_name.h"
#include "zone/zone_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace vexora::zone {
namespace {

// Opens a file that did not exist, or null with errno EEXIST when the name is taken: fopen's "x"
// is not kept by every C runtime (msvcrt ignores it and would overwrite an older snapshot).
std::FILE *create_new_file(const std::string &path) {
#ifdef _WIN32
    const int fd = _wopen(utf8_path(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    std::FILE *file = fd < 0 ? nullptr : _fdopen(fd, "wb");
    if (fd >= 0 && !file)
        _close(fd);
#else
    // O_CREAT with O_EXCL makes the test for an existing name and the creation one step, so two
    // writers cannot both get the same file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    std::FILE *file = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (fd >= 0 && !file)
        ::close(fd);
#endif
    return file;
}

} // namespace

std::string snapshot_file_name(const std::string &domain_name, const std::string &stamp) {
    std::string name = comparable_name(domain_name);
    // Works byte by byte, so a multi-byte UTF-8 character would become several underscores. If
    // comparable_name gave "../x", this loop would make it ".._x" and the check below "_.._x".
    for (char &c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            c = '_';
    if (name.empty() || name.front() == '.')
        name.insert(name.begin(), '_');
    return name + "-" + stamp;
}

SnapshotWrite write_snapshot(const std::string &folder, const std::string &domain_name, const RowTable &listed) {
    SnapshotWrite result;
    // An empty folder gets no slash: "/" in front would turn the working folder into the root.
    const std::string base = (folder.empty() || folder.ends_with('/') ? folder : folder + "/") +
                             snapshot_file_name(domain_name, utc_now("%Y%m%dT%H%M%SZ"));
    const std::string text = zone_file(domain_name, listed, serial_now()).text;
    // Tries base.zone, then base-1.zone up to base-99.zone. Only a taken name moves on to the
    // next; any other failure ends the loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = base + (attempt ? "-" + std::to_string(attempt) : "") + ".zone";
        // Never over an existing file: an older snapshot may be the one that matters.
        std::FILE *file = create_new_file(path);
        if (!file && errno == EEXIST)
            continue;
        bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
        const int saved = errno;
        // Buffered bytes may reach the disk only at fclose, so a full disk can show up here after
        // fwrite reported success.
        if (file && std::fclose(file) != 0)
            written = false;
        if (written) {
            result.path = path;
            return result;
        }
        result.error = "cannot write the snapshot " + path + " (" + std::strerror(saved) + ")";
        if (file) {
            std::error_code ignored;
            std::filesystem::remove(utf8_path(path), ignored);
        }
        return result;
    }
    result.error = "cannot name a new snapshot " + base + ".zone";
    return result;
}

} // namespace vexora::zone

namespace vexora::zone {

SnapshotRead read_snapshot(const std::string &path) {
    SnapshotRead read;
#ifdef _WIN32
    const int fd = ::_wopen(utf8_path(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    struct _stat64 status {};
    const bool stated = fd >= 0 && ::_fstat64(fd, &status) == 0;
#else
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat status {};
    const bool stated = fd >= 0 && ::fstat(fd, &status) == 0;
#endif
    if (fd < 0) {
        read.error = std::strerror(errno);
        return read;
    }
    // The size is checked before resize, so an oversized file costs no memory.
    if (!stated || !S_ISREG(status.st_mode))
        read.error = "not a regular file";
    else if (static_cast<std::uint64_t>(status.st_size) > snapshot_bytes_limit)
        read.error = "larger than a snapshot is (" + std::to_string(snapshot_bytes_limit >> 20) + " MiB)";
    else
        read.text.resize(static_cast<size_t>(status.st_size));
    size_t done = 0;
    // One read may return fewer bytes than asked, so done advances until the size from fstat is
    // reached. A file that shrinks meanwhile ends in an error; bytes appended later are not read.
    while (read.error.empty() && done < read.text.size()) {
#ifdef _WIN32
        const int n = ::_read(fd, read.text.data() + done, static_cast<unsigned>(read.text.size() - done));
#else
        const ssize_t n = ::read(fd, read.text.data() + done, read.text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
#endif
        if (n <= 0)
            read.error = n == 0 ? "shorter than its size" : std::strerror(errno);
        done += n > 0 ? static_cast<size_t>(n) : 0;
    }
    ::close(fd);
    // A failure halfway leaves no partial text for the caller.
    if (!read.error.empty())
        read.text.clear();
    return read;
}

} // namespace vexora::zone
