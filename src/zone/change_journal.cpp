/*
 * Keeps an append-only journal of changes, one JSON object per line, and reads it back. A change
 * takes two lines: begin() writes what is about to happen and gives the entry its id, and finish()
 * writes the outcome under that id. Both go through append(), which locks the file so that
 * processes can share it. read_journal() joins the pairs again and counts lines it cannot use
 * instead of failing. The writing helpers and LineReader must agree on the format: strings, and
 * objects of strings, nothing deeper.
 */
#include "zone/change_journal.h"

#include "api/list_records.h"
#include "api/message_texts.h"
#include "text/escaped_text.h"
#include "text/utf8.h"
#include "text/utf8_path.h"
#include "transport/exchange_outcome.h"
#include "transport/process_text.h"
#include "zone/zone_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

namespace vexora::zone {
namespace {

constexpr const char *journal_name = "journal.jsonl";
// A line longer than this is no entry of ours (a record's value is at most a few KiB).
constexpr size_t longest_line = 1 << 20;

std::string now_iso() {
    return utc_now("%Y-%m-%dT%H:%M:%SZ");
}

// Unique across the processes that share the file: the time, the process and a counter.
std::string new_entry_id() {
    // The time has steps of one second, so the counter separates entries made within one second,
    // and it is atomic so that threads cannot draw the same number.
    static std::atomic<unsigned> counter{0};
#ifdef _WIN32
    const unsigned long process = GetCurrentProcessId();
#else
    const long process = static_cast<long>(getpid());
#endif
    return utc_now("%Y%m%dT%H%M%SZ") + "-" + std::to_string(process) + "-" + std::to_string(++counter);
}

// An empty value is left out, and field() returns an empty string for a missing key, so it reads
// back the same. out must already hold its opening brace: the last character decides whether a
// comma is needed.
void add_field(std::string &out, std::string_view key, std::string_view value) {
    if (value.empty())
        return;
    out += out.back() == '{' ? "" : ",";
    out += json_quote(key) + ":" + json_quote(value);
}

std::string record_json(const JournalRecord &record) {
    std::string out = "{";
    add_field(out, "id", record.id);
    add_field(out, "host", record.host);
    add_field(out, "type", record.type);
    add_field(out, "line", record.line);
    add_field(out, "value", record.value);
    add_field(out, "mx", record.mx);
    add_field(out, "ttl", record.ttl);
    // Written for both states, so even a record with all its other fields empty gives a non-empty
    // object.
    add_field(out, "enabled", record.enabled ? "yes" : "no");
    return out + "}";
}

// The one shape the journal writes: an object of strings and of objects of strings.
class LineReader {
public:
    explicit LineReader(std::string_view text) : m_text(text) {}

    using Object = std::map<std::string, std::string, std::less<>>;
    // Strings at the top level go into top and objects into nested. False on any other shape:
    // numbers, arrays, deeper nesting, a key repeated within one map, or text after the closing
    // brace. The maps may be partly filled by then, so the caller must drop them.
    bool read(Object &top, std::map<std::string, Object, std::less<>> &nested) {
        if (!object([&](const std::string &key) {
                if (peek() == '{') {
                    Object inner;
                    if (!object([&](const std::string &inner_key) {
                            std::optional<std::string> value = string();
                            return value && inner.emplace(inner_key, std::move(*value)).second;
                        }))
                        return false;
                    return nested.emplace(key, std::move(inner)).second;
                }
                std::optional<std::string> value = string();
                return value && top.emplace(key, std::move(*value)).second;
            }))
            return false;
        skip_space();
        return m_at == m_text.size();
    }

private:
    char peek() {
        skip_space();
        // The end of the text reads as '\0', which take() is never asked for here, so callers need
        // no separate end check.
        return m_at < m_text.size() ? m_text[m_at] : '\0';
    }
    void skip_space() {
        // No '\n' here, as the reader is given a single line; '\r' is skipped so that a line
        // ending in "\r\n" still reads.
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\r'))
            ++m_at;
    }
    bool take(char c) {
        if (peek() != c)
            return false;
        ++m_at;
        return true;
    }
    // Calls member after each key and colon; member must consume the value and return false to
    // reject it. A comma must be followed by another key, so {"a":"b",} is refused.
    template <class Member> bool object(const Member &member) {
        if (!take('{'))
            return false;
        if (take('}'))
            return true;
        do {
            std::optional<std::string> key = string();
            if (!key || !take(':') || !member(*key))
                return false;
        } while (take(','));
        return take('}');
    }
    std::optional<unsigned> hex4() {
        // Needs four characters left before it reads any, so the loop cannot run past the end.
        // Each digit shifts the value by four bits: "00e9" gives 0xE9.
        if (m_text.size() - m_at < 4)
            return std::nullopt;
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_at++];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<unsigned>(c - 'A' + 10);
            else
                return std::nullopt;
        }
        return value;
    }
    // Returns the unescaped text without its quotes. Nothing is returned for a raw control
    // character, an unknown escape or a missing closing quote, so a line cut off inside a string
    // is refused and not taken as a shorter value.
    std::optional<std::string> string() {
        if (!take('"'))
            return std::nullopt;
        std::string out;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"')
                return out;
            if (static_cast<unsigned char>(c) < 0x20)
                return std::nullopt;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_at == m_text.size())
                return std::nullopt;
            const char e = m_text[m_at++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                std::optional<unsigned> unit = hex4();
                if (!unit)
                    return std::nullopt;
                char32_t c32 = *unit;
                // Characters above 0xFFFF are escaped as two units, and a high one is valid only
                // with a low one after it. D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. A low unit on its own is refused below.
                if (*unit >= 0xD800 && *unit < 0xDC00) {
                    if (!take('\\') || !take('u'))
                        return std::nullopt;
                    std::optional<unsigned> low = hex4();
                    if (!low || *low < 0xDC00 || *low >= 0xE000)
                        return std::nullopt;
                    c32 = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
                } else if (*unit >= 0xDC00 && *unit < 0xE000) {
                    return std::nullopt;
                }
                append_utf8(out, c32);
                break;
            }
            default:
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::string_view m_text;
    size_t m_at = 0;
};

std::string field(const LineReader::Object &object, std::string_view key) {
    const auto found = object.find(key);
    return found == object.end() ? std::string() : found->second;
}

// The presence of the object, not its contents, sets present; this mirrors begin(), which writes
// the object only for a present record.
JournalRecord record_of(const std::map<std::string, LineReader::Object, std::less<>> &nested, std::string_view key) {
    JournalRecord record;
    const auto found = nested.find(key);
    if (found == nested.end())
        return record;
    const LineReader::Object &o = found->second;
    record.present = true;
    record.id = field(o, "id");
    record.host = field(o, "host");
    record.type = field(o, "type");
    record.line = field(o, "line");
    record.value = field(o, "value");
    record.mx = field(o, "mx");
    record.ttl = field(o, "ttl");
    // Only "no" means disabled; a record without the field counts as enabled.
    record.enabled = field(o, "enabled") != "no";
    return record;
}

std::optional<JournalResult> result_of(std::string_view word) {
    // Unfinished is not among the words accepted, since an end line exists to say how the entry
    // ended.
    for (const JournalResult result : {JournalResult::done, JournalResult::failed, JournalResult::unknown})
        if (word == result_word(result))
            return result;
    return std::nullopt;
}

} // namespace

// The values follow the member order of JournalRecord, with present first. Enabled is decided by
// comparing the status cell with the text record_enabled, so that text must match what the list
// holds.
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

// Empty when the environment names no base folder; callers must test for that before building a
// path on it.
std::string data_folder() {
#ifdef _WIN32
    const std::optional<std::string> base = environment_value("APPDATA");
    return base && !base->empty() ? *base + "\\vexora" : std::string();
#else
    // A relative or empty XDG_DATA_HOME is ignored and HOME is used, so the folder does not depend
    // on the working directory.
    if (const std::optional<std::string> xdg = environment_value("XDG_DATA_HOME"); xdg && xdg->starts_with('/'))
        return *xdg + "/vexora";
    const std::optional<std::string> home = environment_value("HOME");
    return home && !home->empty() ? *home + "/.local/share/vexora" : std::string();
#endif
}

// "/a/vexora" gives "/a/vexora/journal.jsonl", and a folder that already ends in a separator gets
// no second one. An empty folder gives the bare file name.
std::string journal_path(const std::string &folder) {
    return (folder.empty() || folder.ends_with('/') || folder.ends_with('\\') ? folder : folder + "/") + journal_name;
}

JournalResult change_result(std::string_view message, std::string_view success_text) {
    if (message == success_text)
        return JournalResult::done;
    // Reads the outcome of the last exchange, so this must be called before another exchange
    // replaces it.
    return outcome_unknown(last_exchange_outcome()) ? JournalResult::unknown : JournalResult::failed;
}

std::string_view result_word(JournalResult result) {
    switch (result) {
    case JournalResult::done:
        return "done";
    case JournalResult::failed:
        return "failed";
    case JournalResult::unknown:
        return "unknown";
    case JournalResult::unfinished:
        break;
    }
    return "unfinished";
}

bool ChangeJournal::append(const std::string &line, std::string &error) const {
    // A failure to create the folder is ignored because the open that follows then fails and
    // reports it.
    std::error_code ignored;
    const std::filesystem::path path = utf8_path(m_path);
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ignored);
#ifdef _WIN32
    const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot open the journal " + m_path;
        return false;
    }
    // One writer at a time: the lock covers every byte a line could take.
    OVERLAPPED whole{};
    bool written = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
    DWORD count = 0;
    written = written && WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &count, nullptr) &&
              count == line.size();
    UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(file);
    if (!written)
        error = "cannot write the journal " + m_path;
    return written;
#else
    // O_APPEND puts each write at the file's current end, also after another process has added
    // lines. Mode 0600 applies when the file is created and lets only its owner read it.
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot open the journal " + m_path + " (" + std::strerror(errno) + ")";
        return false;
    }
    // One writer at a time; a line handed to the system before its request leaves outlives a crash
    // of the program.
    bool written = ::flock(fd, LOCK_EX) == 0;
    // write() may take only part of the line: if 6 of 10 bytes go out, the next call sends the
    // remaining 4 while the lock is still held. An interrupted call is repeated; an error or a
    // count of zero ends the loop as a failure.
    size_t done = 0;
    while (written && done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += written ? static_cast<size_t>(n) : 0;
    }
    // Saved before close(), which may change errno; closing also releases the lock.
    const int saved = errno;
    ::close(fd);
    if (!written)
        error = "cannot write the journal " + m_path + " (" + std::strerror(saved) + ")";
    return written;
#endif
}

bool ChangeJournal::begin(JournalEntry &entry, std::string &error) const {
    // The caller must keep the changed entry for finish(), which finds its way back by this id.
    // The id is set even when the write below fails.
    entry.entry = new_entry_id();
    entry.time = now_iso();
    entry.result = JournalResult::unfinished;
    std::string line = "{";
    add_field(line, "event", "begin");
    add_field(line, "entry", entry.entry);
    add_field(line, "time", entry.time);
    add_field(line, "program", entry.program);
    add_field(line, "account", entry.account);
    add_field(line, "domain_id", entry.domain_id);
    add_field(line, "domain", entry.domain);
    add_field(line, "action", entry.action);
    add_field(line, "snapshot", entry.snapshot);
    add_field(line, "group", entry.group);
    // An absent side is left out entirely, so a creation has no before and a removal no after when
    // the caller marks them so. The comma is written by hand because add_field() handles only
    // strings.
    if (entry.before.present)
        line += ",\"before\":" + record_json(entry.before);
    if (entry.after.present)
        line += ",\"after\":" + record_json(entry.after);
    // The newline goes out with the line in one append(), under one lock, so that another process
    // cannot write between them.
    return append(line + "}\n", error);
}

// Adds a second line and leaves the first as it is; entry must have been through begin(), as its
// id is all that links the two.
bool ChangeJournal::finish(const JournalEntry &entry, JournalResult result, std::string_view message,
                           std::string &error) const {
    std::string line = "{";
    add_field(line, "event", "end");
    add_field(line, "entry", entry.entry);
    add_field(line, "time", now_iso());
    add_field(line, "result", result_word(result));
    add_field(line, "message", message);
    return append(line + "}\n", error);
}

JournalRead read_journal(const std::string &path) {
    JournalRead read;
    std::error_code missing;
    // A journal that does not exist yet reads as empty, without an error.
    if (!std::filesystem::exists(utf8_path(path), missing))
        return read;
    const std::optional<std::string> text = read_named_file(path);
    if (!text) {
        read.error = "cannot read the journal " + path + " (" + std::strerror(errno) + ")";
        return read;
    }
    // Holds positions, not pointers, because entries may move in memory as the vector grows.
    std::map<std::string, size_t, std::less<>> by_entry;
    for (size_t at = 0; at < text->size();) {
        size_t end = text->find('\n', at);
        // A last line without a newline is still tried; if it was cut off midway, LineReader
        // refuses it and it is counted.
        if (end == std::string::npos)
            end = text->size();
        const std::string_view line = std::string_view(*text).substr(at, end - at);
        at = end + 1;
        if (line.empty())
            continue;
        LineReader::Object top;
        std::map<std::string, LineReader::Object, std::less<>> nested;
        if (line.size() > longest_line || !LineReader(line).read(top, nested)) {
            ++read.unreadable_lines;
            continue;
        }
        const std::string event = field(top, "event"), id = field(top, "entry");
        // The first begin with a given id wins. A repeated one, one without an id, an end without
        // an earlier begin and an unknown event all reach the count at the bottom.
        if (event == "begin" && !id.empty() && !by_entry.contains(id)) {
            JournalEntry entry;
            entry.entry = id;
            entry.time = field(top, "time");
            entry.program = field(top, "program");
            entry.account = field(top, "account");
            entry.domain_id = field(top, "domain_id");
            entry.domain = field(top, "domain");
            entry.action = field(top, "action");
            entry.snapshot = field(top, "snapshot");
            entry.group = field(top, "group");
            entry.before = record_of(nested, "before");
            entry.after = record_of(nested, "after");
            by_entry.emplace(id, read.entries.size());
            read.entries.push_back(std::move(entry));
        } else if (const auto found = by_entry.find(id); event == "end" && found != by_entry.end()) {
            JournalEntry &entry = read.entries[found->second];
            // The result is checked before anything is stored, so an end line with an unknown word
            // leaves the entry as its begin made it.
            const std::optional<JournalResult> result = result_of(field(top, "result"));
            if (!result) {
                ++read.unreadable_lines;
                continue;
            }
            // If an id has several valid end lines, the last one in the file stands.
            entry.result = *result;
            entry.message = field(top, "message");
            entry.ended = field(top, "time");
        } else {
            ++read.unreadable_lines;
        }
    }
    return read;
}

} // namespace vexora::zone
