#include "zone/change_journal.h"

#include "api/list_records.h"
#include "api/message_texts.h"
#include "text/process_text.h"
#include "text/utf8_path.h"
#include "transport/exchange_outcome.h"
#include "zone/zone_export.h"

#include <ldns/sha2.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_map>

namespace vexora::zone {
namespace {

// Keys in the order they are put, so that a line reads as it always did.
using Json = nlohmann::ordered_json;

constexpr const char *journal_name = "journal.jsonl";
// A line longer than this is no entry of ours (a record's value is at most a few KiB).
constexpr size_t longest_line = 1 << 20;
constexpr const char *fingerprint_prefix = "sha256:";

// Every field of an entry, by the key it has in the line that begins the entry or in the one that
// ends it. Empty texts are left out of the line.
struct TextField {
    const char *key;
    std::string JournalEntry::*member;
};
constexpr TextField begin_fields[] = {
    {"entry", &JournalEntry::entry},     {"time", &JournalEntry::time},           {"program", &JournalEntry::program},
    {"account", &JournalEntry::account}, {"domain_id", &JournalEntry::domain_id}, {"domain", &JournalEntry::domain},
    {"action", &JournalEntry::action},   {"snapshot", &JournalEntry::snapshot},   {"group", &JournalEntry::group},
    {"key", &JournalEntry::key},
};
constexpr TextField end_fields[] = {
    {"entry", &JournalEntry::entry},
    {"time", &JournalEntry::ended},
    {"message", &JournalEntry::message},
    {"created_id", &JournalEntry::created_id},
};
struct RecordField {
    const char *key;
    std::string JournalRecord::*member;
};
constexpr RecordField record_fields[] = {
    {"id", &JournalRecord::id},     {"host", &JournalRecord::host},   {"type", &JournalRecord::type},
    {"line", &JournalRecord::line}, {"value", &JournalRecord::value}, {"mx", &JournalRecord::mx},
    {"ttl", &JournalRecord::ttl},
};
constexpr const char *enabled_key = "enabled";
constexpr const char *records[] = {"before", "after"};
constexpr JournalRecord JournalEntry::*record_members[] = {&JournalEntry::before, &JournalEntry::after};

std::string now_iso() {
    return utc_now("%Y-%m-%dT%H:%M:%SZ");
}

// Unique across the processes that share the file: the time, the process and a counter.
std::string new_entry_id() {
    static std::atomic<unsigned> counter{0};
#ifdef _WIN32
    const unsigned long process = GetCurrentProcessId();
#else
    const long process = static_cast<long>(getpid());
#endif
    return utc_now("%Y%m%dT%H%M%SZ") + "-" + std::to_string(process) + "-" + std::to_string(++counter);
}

template <class Fields, class Object> void put_fields(Json &out, const Fields &fields, const Object &object) {
    for (const auto &[key, member] : fields)
        if (!(object.*member).empty())
            out[key] = object.*member;
}

// A text of the object, or empty when it has none (or something else under that key).
std::string text_of(const Json &object, const char *key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

template <class Fields, class Object> void take_fields(const Json &in, const Fields &fields, Object &object) {
    for (const auto &[key, member] : fields)
        object.*member = text_of(in, key);
}

// One line of the file, without its newline; nothing is thrown, bytes that are not UTF-8 are
// replaced rather than lost with the whole line.
std::string line_of(const Json &object) {
    return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

Json begin_line(const JournalEntry &entry) {
    Json line = Json::object();
    line["event"] = "begin";
    put_fields(line, begin_fields, entry);
    for (size_t i = 0; i < std::size(records); ++i) {
        const JournalRecord &record = entry.*record_members[i];
        if (!record.present)
            continue;
        Json fields = Json::object();
        put_fields(fields, record_fields, record);
        fields[enabled_key] = record.enabled ? "yes" : "no";
        line[records[i]] = std::move(fields);
    }
    return line;
}

std::optional<JournalResult> result_of(std::string_view word) {
    for (const JournalResult result :
         {JournalResult::done, JournalResult::failed, JournalResult::unknown, JournalResult::cancelled})
        if (word == result_word(result))
            return result;
    return std::nullopt;
}

JournalEntry entry_of_begin(const Json &line) {
    JournalEntry entry;
    take_fields(line, begin_fields, entry);
    if (!entry.account.starts_with(fingerprint_prefix) && !entry.account.empty())
        entry.account = account_fingerprint(entry.account);
    for (size_t i = 0; i < std::size(records); ++i) {
        const auto found = line.find(records[i]);
        if (found == line.end() || !found->is_object())
            continue;
        JournalRecord &record = entry.*record_members[i];
        record.present = true;
        take_fields(*found, record_fields, record);
        record.enabled = text_of(*found, enabled_key) != "no";
    }
    return entry;
}

// An entry's end as read, before its beginning is (the file is read from its end).
struct EndRead {
    JournalResult result;
    JournalEntry fields;
};

std::string system_error() {
    return std::strerror(errno);
}

// A journal file opened after the checks that keep a link, a FIFO, a device or another user's file
// from standing in for it; closed on destruction.
class JournalFile {
public:
    JournalFile() = default;
    JournalFile(const JournalFile &) = delete;
    JournalFile &operator=(const JournalFile &) = delete;
    ~JournalFile() { close(); }

    // False with error; a missing file is no error when missing_ok (then is_open() is false).
    bool open(const std::string &path, bool for_append, bool missing_ok, std::string &error) {
#ifdef _WIN32
        const int flags = (for_append ? _O_RDWR | _O_APPEND | _O_CREAT : _O_RDONLY) | _O_BINARY | _O_NOINHERIT;
        m_fd = ::_wopen(utf8_path(path).c_str(), flags, _S_IREAD | _S_IWRITE);
#else
        const int flags = (for_append ? O_RDWR | O_APPEND | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        m_fd = ::open(path.c_str(), flags, 0600);
#endif
        if (m_fd < 0) {
            if (missing_ok && errno == ENOENT)
                return true;
            error = "cannot open the journal " + path + " (" + system_error() + ")";
            return false;
        }
        if (!stat_now() || !S_ISREG(m_stat.st_mode)
#ifndef _WIN32
            || m_stat.st_uid != ::geteuid()
#endif
        ) {
            error = "the journal " + path + " is not a regular file of this user";
            ::close(m_fd);
            m_fd = -1;
            return false;
        }
        return true;
    }
    bool is_open() const {
        return m_fd >= 0;
    }
    void close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int fd() const {
        return m_fd;
    }
    bool stat_now() {
#ifdef _WIN32
        struct _stat64 s;
        if (::_fstat64(m_fd, &s) != 0)
            return false;
        m_stat.st_mode = s.st_mode;
        m_stat.st_size = s.st_size;
        return true;
#else
        return ::fstat(m_fd, &m_stat) == 0;
#endif
    }
    std::uint64_t size() const {
        return static_cast<std::uint64_t>(m_stat.st_size);
    }
#ifndef _WIN32
    const struct stat &status() const {
        return m_stat;
    }
#endif

    // Reads count bytes at offset; false on a short read.
    bool read_at(std::uint64_t offset, char *into, size_t count) const {
#ifdef _WIN32
        if (::_lseeki64(m_fd, static_cast<__int64>(offset), SEEK_SET) < 0)
            return false;
        while (count > 0) {
            const int n = ::_read(m_fd, into, static_cast<unsigned>(count));
#else
        while (count > 0) {
            const ssize_t n = ::pread(m_fd, into, count, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR)
                continue;
#endif
            if (n <= 0)
                return false;
            into += n;
            count -= static_cast<size_t>(n);
            offset += static_cast<std::uint64_t>(n);
        }
        return true;
    }

private:
    int m_fd = -1;
#ifdef _WIN32
    struct {
        unsigned short st_mode;
        __int64 st_size;
    } m_stat{};
#else
    struct stat m_stat {};
#endif
};

#ifdef _WIN32
bool lock_whole(int fd, bool lock) {
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    OVERLAPPED whole{};
    return lock ? LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)
                : UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &whole);
}
#endif

// The lines of a file from its last to its first, a block at a time; a line longer than longest_line
// comes back as too long, without its text.
class LinesFromEnd {
public:
    explicit LinesFromEnd(const JournalFile &file) : m_file(file), m_at(file.size()) {}

    enum class Line { text, too_long, none };
    Line next(std::string &line) {
        for (;;) {
            if (const size_t cut = m_held.rfind('\n'); cut != std::string::npos) {
                line.assign(m_held, cut + 1);
                m_held.resize(cut);
                return finished(line);
            }
            if (m_at == 0) {
                if (m_held.empty() && !m_skipping)
                    return Line::none;
                line = std::move(m_held);
                m_held.clear();
                return finished(line);
            }
            if (m_held.size() > longest_line) {
                // No line of ours is this long: what is held of it is dropped, up to its start.
                m_held.clear();
                m_skipping = true;
            }
            const size_t block = static_cast<size_t>(std::min<std::uint64_t>(m_at, 64 * 1024));
            std::string read(block, '\0');
            if (!m_file.read_at(m_at - block, read.data(), block)) {
                m_failed = true;
                return Line::none;
            }
            m_at -= block;
            m_held.insert(0, read);
        }
    }
    bool failed() const { return m_failed; }

private:
    Line finished(const std::string &line) {
        const bool skipped = m_skipping;
        m_skipping = false;
        return skipped || line.size() > longest_line ? Line::too_long : Line::text;
    }

    const JournalFile &m_file;
    std::uint64_t m_at;
    std::string m_held; // the bytes from m_at not handed out yet
    bool m_skipping = false, m_failed = false;
};

} // namespace

std::string account_fingerprint(std::string_view address) {
    unsigned char digest[32];
    ldns_sha256(reinterpret_cast<const unsigned char *>(address.data()), static_cast<unsigned>(address.size()), digest);
    std::string out = fingerprint_prefix;
    static constexpr char hex[] = "0123456789abcdef";
    for (const unsigned char byte : digest) {
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
    return out;
}

JournalRecord journal_record(const RowTable &rows, int row) {
    return {true,
            rows.cell(row, record_id),
            rows.cell(row, record_host),
            rows.cell(row, record_type),
            rows.cell(row, record_line),
            rows.cell(row, record_value),
            rows.cell(row, record_mx),
            rows.cell(row, record_ttl),
            rows.cell(row, record_status) == texts::record_enabled};
}

std::string data_folder() {
#ifdef _WIN32
    const std::optional<std::string> base = environment_value("APPDATA");
    return base && !base->empty() ? *base + "\\vexora" : std::string();
#else
    if (const std::optional<std::string> xdg = environment_value("XDG_DATA_HOME"); xdg && xdg->starts_with('/'))
        return *xdg + "/vexora";
    const std::optional<std::string> home = environment_value("HOME");
    return home && !home->empty() ? *home + "/.local/share/vexora" : std::string();
#endif
}

std::string journal_path(const std::string &folder) {
    return (folder.empty() || folder.ends_with('/') || folder.ends_with('\\') ? folder : folder + "/") + journal_name;
}

std::string older_journal_path(const std::string &path) {
    constexpr std::string_view suffix = ".jsonl";
    return path.ends_with(suffix) ? path.substr(0, path.size() - suffix.size()) + ".1" + std::string(suffix)
                                  : path + ".1";
}

JournalResult change_result(std::string_view message, std::string_view success_text) {
    if (message == success_text)
        return JournalResult::done;
    const ExchangeOutcome outcome = last_exchange_outcome();
    if (outcome_unknown(outcome))
        return JournalResult::unknown;
    return outcome.failure == ExchangeFailure::cancelled ? JournalResult::cancelled : JournalResult::failed;
}

std::string_view result_word(JournalResult result) {
    switch (result) {
    case JournalResult::done:
        return "done";
    case JournalResult::failed:
        return "failed";
    case JournalResult::unknown:
        return "unknown";
    case JournalResult::cancelled:
        return "cancelled";
    case JournalResult::unfinished:
        break;
    }
    return "unfinished";
}

std::string_view shown_message(const JournalEntry &entry) {
    if (entry.result == JournalResult::unknown)
        return texts::outcome_unknown_cause;
    if (entry.result == JournalResult::cancelled)
        return texts::cancelled;
    return entry.message;
}

bool ChangeJournal::append(const std::string &line, std::string &error) const {
    std::error_code ignored;
    const std::filesystem::path path = utf8_path(m_path);
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ignored);
    // A writer that waited for the lock while another moved the file aside opens the new one.
    for (int attempt = 0;; ++attempt) {
        JournalFile file;
        if (!file.open(m_path, true, false, error))
            return false;
            // One writer at a time; a line handed to the system before its request leaves outlives a
            // crash of the program.
#ifdef _WIN32
        if (!lock_whole(file.fd(), true) || !file.stat_now()) {
#else
        struct stat named {};
        if (::flock(file.fd(), LOCK_EX) != 0 || !file.stat_now()) {
#endif
            error = "cannot lock the journal " + m_path + " (" + system_error() + ")";
            return false;
        }
#ifndef _WIN32
        if (attempt < 3 && (::stat(m_path.c_str(), &named) != 0 || named.st_ino != file.status().st_ino ||
                            named.st_dev != file.status().st_dev))
            continue;
#endif
        const std::uint64_t size = file.size();
        // A line torn by a crash of another writer ends here, so that this one stays readable.
        char last = '\n';
        std::string whole = size > 0 && file.read_at(size - 1, &last, 1) && last != '\n' ? "\n" + line : line;
        size_t done = 0;
        bool written = true;
        while (written && done < whole.size()) {
#ifdef _WIN32
            const int n = ::_write(file.fd(), whole.data() + done, static_cast<unsigned>(whole.size() - done));
#else
            const ssize_t n = ::write(file.fd(), whole.data() + done, whole.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
#endif
            written = n > 0;
            done += written ? static_cast<size_t>(n) : 0;
        }
        const std::string why = written ? std::string() : system_error();
        // Never a partial line: what a full disk let through is taken back.
#ifdef _WIN32
        if (!written && done > 0)
            ::_chsize_s(file.fd(), static_cast<__int64>(size));
#else
        if (!written && done > 0 && ::ftruncate(file.fd(), static_cast<off_t>(size)) != 0)
            error = "cannot take back a partial line of the journal " + m_path;
#endif
        const bool full = written && size + whole.size() > m_rotation_bytes;
#ifdef _WIN32
        // Windows renames no file that is open, so it moves aside once closed; while another writer
        // holds it open the rename fails and a later line moves it.
        lock_whole(file.fd(), false);
        file.close();
#endif
        if (full)
            std::filesystem::rename(path, utf8_path(older_journal_path(m_path)), ignored);
        if (!written)
            error = "cannot write the journal " + m_path + " (" + why + ")";
        return written;
    }
}

bool ChangeJournal::begin(JournalEntry &entry, std::string &error) const {
    entry.entry = new_entry_id();
    entry.time = now_iso();
    entry.result = JournalResult::unfinished;
    return append(line_of(begin_line(entry)), error);
}

bool ChangeJournal::finish(const JournalEntry &entry, JournalResult result, std::string_view message,
                           std::string &error) const {
    JournalEntry ended;
    ended.entry = entry.entry;
    ended.ended = now_iso();
    ended.message = message;
    ended.created_id = entry.created_id;
    Json line = Json::object();
    line["event"] = "end";
    put_fields(line, end_fields, ended);
    line["result"] = result_word(result);
    return append(line_of(line), error);
}

JournalScan scan_journal(const std::string &path, const std::function<bool(JournalEntry &&)> &each) {
    JournalScan scan;
    std::unordered_map<std::string, EndRead> ends; // ends whose beginning is still to come
    for (const std::string &named : {path, older_journal_path(path)}) {
        JournalFile file;
        if (!file.open(named, false, true, scan.error))
            return scan;
        if (!file.is_open())
            continue;
        LinesFromEnd lines(file);
        std::string text;
        for (LinesFromEnd::Line got; (got = lines.next(text)) != LinesFromEnd::Line::none;) {
            if (got == LinesFromEnd::Line::text && text.empty())
                continue;
            const Json line = got == LinesFromEnd::Line::text ? Json::parse(text, nullptr, false) : Json();
            const std::string event = line.is_object() ? text_of(line, "event") : std::string();
            const std::string id = line.is_object() ? text_of(line, "entry") : std::string();
            if (event == "end" && !id.empty()) {
                const std::optional<JournalResult> result = result_of(text_of(line, "result"));
                if (!result) {
                    ++scan.unreadable_lines;
                    continue;
                }
                // The newest end of an entry counts.
                EndRead end{*result, {}};
                take_fields(line, end_fields, end.fields);
                ends.try_emplace(id, std::move(end));
            } else if (event == "begin" && !id.empty()) {
                JournalEntry entry = entry_of_begin(line);
                if (const auto found = ends.find(id); found != ends.end()) {
                    entry.result = found->second.result;
                    entry.ended = std::move(found->second.fields.ended);
                    entry.message = std::move(found->second.fields.message);
                    entry.created_id = std::move(found->second.fields.created_id);
                    ends.erase(found);
                }
                if (!each(std::move(entry)))
                    return scan;
            } else {
                ++scan.unreadable_lines;
            }
        }
        if (lines.failed()) {
            scan.error = "cannot read the journal " + named + " (" + system_error() + ")";
            return scan;
        }
    }
    // Ends of no entry: an edit, or a beginning lost with a journal older than the two kept.
    scan.unreadable_lines += static_cast<int>(ends.size());
    return scan;
}

JournalRead read_journal(const std::string &path) {
    JournalRead read;
    const JournalScan scan = scan_journal(path, [&](JournalEntry &&entry) {
        read.entries.push_back(std::move(entry));
        return true;
    });
    std::reverse(read.entries.begin(), read.entries.end());
    read.unreadable_lines = scan.unreadable_lines;
    read.error = scan.error;
    return read;
}

} // namespace vexora::zone
