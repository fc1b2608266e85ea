#include "cli/zone_commands.h"

#include "api/list_records.h"
#include "api/message_texts.h"
#include "api/record_operations.h"
#include "cli/domain_resolution.h"
#include "cli/international_name.h"
#include "cli/list_fetch.h"
#include "cli/output_format.h"
#include "cli/zone_export.h"
#include "cli/zone_plan.h"
#include "text/utf8_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <iostream>
#include <set>
#include <unordered_map>

namespace vexora::cli {
namespace {

// The file's text; false with the error reported (a usage error: the file is the caller's).
bool read_file(const Streams &io, const std::string &path, std::string &text, int &status) {
    std::optional<std::string> content = read_named_file(path);
    if (!content) {
        status = report_error(io, exit_usage, path + ": " + std::strerror(errno));
        return false;
    }
    text = std::move(*content);
    return true;
}

// The zone file, parsed on a thread of its own while the domain and its records are fetched: a
// large zone's parse costs about what its fetch does.
class ZoneReading {
public:
    // Reads the file and starts its parse, relative to DOMAIN when that is a name; false with the
    // error reported (a usage error: the file is the caller's).
    bool start(const Invocation &call, const Streams &io, int &status) {
        if (!read_file(io, call.argument("FILE"), m_text, status))
            return false;
        const std::string &argument = call.argument("DOMAIN");
        if (argument.find_first_not_of("0123456789") != std::string::npos) {
            m_origin = comparable_name(argument);
            m_reading = std::async(std::launch::async, [this] { return read_zone(m_text, m_origin); });
        }
        return true;
    }
    // The parse relative to the domain found; an id named it, or the name was another form of it.
    ZoneRead result(const Domain &domain) {
        ZoneRead read = m_reading.valid() ? m_reading.get() : ZoneRead{};
        if (m_origin.empty() || comparable_name(domain.name) != m_origin)
            read = read_zone(m_text, domain.name);
        return read;
    }
    ~ZoneReading() {
        if (m_reading.valid())
            m_reading.wait();
    }

private:
    std::string m_text, m_origin;
    std::future<ZoneRead> m_reading;
};

// The domain's records, the file and the plan between them; false with the failure reported.
struct Planned {
    RowTable listed;
    ZonePlan plan;
};

bool make_planned(const Invocation &call, const Streams &io, const Domain &domain, ZoneReading &reading,
                  Planned &planned, int &status) {
    std::optional<RowTable> listed = records_or_report(io, domain.id, status);
    if (!listed)
        return false;
    const ZoneRead file = reading.result(domain);
    if (!file.error.empty()) {
        status = report_error(io, exit_usage, call.argument("FILE") + ":" + file.error);
        return false;
    }
    planned.listed = std::move(*listed);
    planned.plan = make_plan(planned.listed, file, call.flag("--prune"));
    return true;
}

// Opens a file that did not exist, or null with errno EEXIST when the name is taken: fopen's "x"
// is not kept by every C runtime (msvcrt ignores it and would overwrite an older snapshot).
std::FILE *create_new_file(const std::string &path) {
#ifdef _WIN32
    const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    std::FILE *file = fd < 0 ? nullptr : _fdopen(fd, "wb");
    if (fd >= 0 && !file)
        _close(fd);
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    std::FILE *file = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (fd >= 0 && !file)
        ::close(fd);
#endif
    return file;
}

// Writes the export of the zone as it stands into a new file of the working folder named after the
// domain and the time; its path, or empty with the failure reported.
std::string write_snapshot(const Streams &io, const Domain &domain, const RowTable &listed, int &status) {
    const std::string base = snapshot_file_name(domain.name, utc_now("%Y%m%dT%H%M%SZ"));
    const std::string text = zone_file(domain.name, listed, serial_of_today()).text;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = base + (attempt ? "-" + std::to_string(attempt) : "") + ".zone";
        // (base is a plain file name: see snapshot_file_name.)
        // Never over an existing file: an older snapshot may be the one that matters.
        std::FILE *file = create_new_file(path);
        if (!file && errno == EEXIST)
            continue;
        bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
        const int saved = errno;
        if (file && std::fclose(file) != 0)
            written = false;
        if (written)
            return path;
        status = report_error(io, exit_refused,
                              "cannot write the snapshot " + path + " (" + std::strerror(saved) + "): nothing changed");
        if (file)
            std::remove(path.c_str());
        return {};
    }
    status = report_error(io, exit_refused, "cannot name a new snapshot " + base + ".zone: nothing changed");
    return {};
}

// The quoting a POSIX shell reads back as the text.
std::string shell_quoted(const std::string &text) {
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool asked_yes(const Streams &io, const std::string &question) {
    io.err << question << " [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer))
        return false;
    return answer == "y" || answer == "Y" || answer == "yes";
}

// One request of a change; the message and its success text.
struct Sent {
    std::string message;
    std::string_view success;
};

std::vector<Sent> send(const Domain &domain, const PlannedChange &change, const RowTable &listed) {
    const ZoneRecord &w = change.wanted;
    switch (change.kind) {
    case PlannedChange::Kind::remove:
        return {{remove_record(domain.id, listed.cell(change.row, record_id)), texts::record_removed}};
    case PlannedChange::Kind::create:
        return {{create_record(domain.id, service_host(w), w.type, w.line, service_value(w), w.mx, w.ttl),
                 texts::record_added}};
    case PlannedChange::Kind::modify:
        break;
    }
    const int r = change.row;
    const std::string &id = listed.cell(r, record_id);
    std::vector<Sent> sent;
    if (change.details_differ) {
        // Host, type and value as the service lists them: only the details change.
        sent.push_back({modify_record(domain.id, id, listed.cell(r, record_host), listed.cell(r, record_type), w.line,
                                      listed.cell(r, record_value), w.mx, w.ttl),
                        texts::record_modified});
        if (sent.back().message != texts::record_modified)
            return sent;
    }
    if (change.status_differs)
        sent.push_back({set_record_status(domain.id, id, w.enabled ? "enable" : "disable"), texts::status_set});
    return sent;
}

// Created records that the file wants disabled: the service creates every record enabled, so they
// are found in a fresh list (ids the old list did not hold) and disabled.
int disable_created(const Streams &io, const Domain &domain, const RowTable &before,
                    const std::vector<const ZoneRecord *> &wanted_disabled, std::string &failure) {
    int status = exit_ok;
    std::optional<RowTable> after = records_or_report(io, domain.id, status);
    if (!after) {
        failure = "the list after the creations";
        return status;
    }
    std::set<std::string> old_ids;
    for (int r = 0; r < before.row_count(); ++r)
        old_ids.insert(before.cell(r, record_id));
    // The new rows by identity and line, each taken once.
    std::unordered_map<std::string, std::vector<int>> created;
    for (int r = after->row_count() - 1; r >= 0; --r)
        if (!old_ids.contains(after->cell(r, record_id)) && after->cell(r, record_status) == texts::record_enabled)
            created[record_identity(after->cell(r, record_host), after->cell(r, record_type),
                                    after->cell(r, record_value)) +
                    '\0' + after->cell(r, record_line)]
                .push_back(r);
    for (const ZoneRecord *w : wanted_disabled) {
        std::vector<int> &rows = created[record_identity(w->host, w->type, w->value) + '\0' + w->line];
        if (rows.empty())
            continue; // not listed: nothing to disable
        const int r = rows.back();
        rows.pop_back();
        const std::string message = set_record_status(domain.id, after->cell(r, record_id), "disable");
        if (message != texts::status_set) {
            failure = "disable " + service_host(*w) + " " + w->type + ": " + message;
            return message == texts::connect_failed ? exit_no_reply : exit_refused;
        }
    }
    return exit_ok;
}

// Reads FILE, finds DOMAIN, lists its records and plans between them, then runs the step; the exit
// status of the first failure, reported, or the step's.
int with_plan(const Invocation &call, const Streams &io,
              const std::function<int(const Domain &, const Planned &)> &step) {
    ZoneReading reading;
    if (int status = exit_ok; !reading.start(call, io, status))
        return status;
    return with_domain(io, call.argument("DOMAIN"), true, [&](const Domain &domain) -> int {
        Planned planned;
        int status = exit_ok;
        if (!make_planned(call, io, domain, reading, planned, status))
            return status;
        return step(domain, planned);
    });
}

} // namespace

std::string snapshot_file_name(const std::string &domain_name, const std::string &stamp) {
    std::string name = comparable_name(domain_name);
    for (char &c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            c = '_';
    if (name.empty() || name.front() == '.')
        name.insert(name.begin(), '_');
    return name + "-" + stamp;
}

int plan_command(const Invocation &call, OutputFormat, const Streams &io) {
    return with_plan(call, io, [&](const Domain &, const Planned &planned) {
        io.out << plan_text(planned.plan, planned.listed);
        return call.flag("--exit-code") && !planned.plan.changes.empty() ? exit_refused : exit_ok;
    });
}

int apply_command(const Invocation &call, OutputFormat, const Streams &io) {
    return with_plan(call, io, [&](const Domain &domain, const Planned &planned) -> int {
        int status = exit_ok;
        const ZonePlan &plan = planned.plan;
        io.out << plan_text(plan, planned.listed) << std::flush;
        if (plan.changes.empty())
            return exit_ok;
        const std::string count = std::to_string(plan.changes.size());
        if (!call.flag("--yes")) {
            if (!isatty(STDIN_FILENO))
                return report_error(io, exit_usage,
                                    "no terminal to ask on: nothing changed (--yes applies without "
                                    "a question)");
            if (!asked_yes(io, "apply these " + count + " changes to " + tsv_escape(domain.name) + "?")) {
                io.err << "nothing changed\n";
                return exit_refused;
            }
        }
        const std::string snapshot = write_snapshot(io, domain, planned.listed, status);
        if (snapshot.empty())
            return status;
        io.out << "snapshot of the zone as it was: " << snapshot << "\n" << std::flush;

        const bool progress = isatty(STDERR_FILENO);
        size_t done = 0;
        std::string failure;
        std::vector<const ZoneRecord *> to_disable;
        for (const PlannedChange &change : plan.changes) {
            if (progress)
                io.err << "\r[" << done + 1 << "/" << count << "] " << describe(change, planned.listed) << "\x1b[K"
                       << std::flush;
            for (const Sent &sent : send(domain, change, planned.listed))
                if (sent.message != sent.success) {
                    failure = describe(change, planned.listed) + ": " + sent.message;
                    status = sent.message == texts::connect_failed ? exit_no_reply : exit_refused;
                    break;
                }
            if (!failure.empty())
                break;
            if (change.kind == PlannedChange::Kind::create && !change.wanted.enabled)
                to_disable.push_back(&change.wanted);
            ++done;
        }
        if (progress)
            io.err << "\r\x1b[K" << std::flush;
        // Also after a refusal: a record the file holds disabled must not stay served.
        std::string disable_failure;
        const int disabled =
            to_disable.empty() ? exit_ok : disable_created(io, domain, planned.listed, to_disable, disable_failure);

        io.out << "done: " << done << " of " << count << " changes\n";
        if (!failure.empty()) {
            io.err << "stopped at: " << failure << "\n"
                   << "not done: " << plan.changes.size() - done << " changes\n";
            constexpr size_t shown = 10;
            for (size_t i = done; i < plan.changes.size() && i < done + shown; ++i)
                io.err << "  " << describe(plan.changes[i], planned.listed) << "\n";
            if (plan.changes.size() - done > shown)
                io.err << "  and " << plan.changes.size() - done - shown << " more\n";
        }
        if (!disable_failure.empty())
            io.err << "not done: " << disable_failure
                   << " (and the records after it that the file holds disabled are enabled)\n";
        status = std::max(status, disabled);
        // By name when it reads as typed, else by id: the line is meant to be pasted into a shell.
        const bool plain_name = tsv_escape(domain.name) == domain.name;
        io.out << "to restore the zone as it was: vexora-cli apply "
               << shell_quoted(plain_name ? domain.name : domain.id) << " " << shell_quoted(snapshot)
               << " --yes --prune\n";
        return status;
    });
}

} // namespace vexora::cli
