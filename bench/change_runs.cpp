// Runs of many changes against the sandbox, each on a fresh sandbox of a 10,000-record zone:
// vexora-cli apply beside curl sending the same requests on one kept connection, the apply's time
// per change at two sizes, the windows' batch delete and the import's apply beside the CLI's
// apply of the same changes, and the connections an apply opens. Interleaved rounds, the client
// and the sandbox each pinned to a core of their own; medians.
#include "api/call_api.h"
#include "api/client_state.h"
#include "api/form_encoding.h"
#include "api/list_domains.h"
#include "api/list_records.h"
#include "api/program_lifetime.h"
#include "api/row_table.h"
#include "cli/cli_commands.h"
#include "sandbox_process.h"
#include "silent_dialogs.h"
#include "test_pki.h"
#include "transport/web_request.h"
#include "ui/domain_window.h"
#include "ui/zone_preview_window.h"
#include "zone/zone_export.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sched.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

using namespace vexora;
using test::SandboxProcess;
using test::TestPki;

namespace {

using Clock = std::chrono::steady_clock;
const std::string zone_name = "large-zone.example";
const int zone_size = 10000;

void pin(pid_t pid, int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(pid, sizeof set, &set);
}

// Seconds a program took, or a negative number when it failed.
double timed_run(const std::vector<std::string> &command, const std::vector<std::string> &environment,
                 const std::string &folder) {
    std::vector<char *> argv, envp;
    for (const std::string &arg : command)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    for (const std::string &setting : environment)
        envp.push_back(const_cast<char *>(setting.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t child = 0;
    int status = 0;
    const bool ran = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0 &&
                     waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!ran)
        std::fprintf(stderr, "%s failed\n", command[0].c_str());
    return ran ? seconds : -1;
}

// A fresh sandbox with the large zone, logged in, and the zone's records as listed.
struct FreshZone {
    SandboxProcess sandbox{{"--seed-records", std::to_string(zone_size)}};
    std::string folder;
    std::string domain_id;
    RowTable rows;

    explicit FreshZone(const std::string &work) : folder(work) {
        pin(sandbox.pid(), 2);
        set_api_base_address(sandbox.base_url());
        client_state().set_credentials(sandbox.account(), sandbox.password());
        client_state().domain_name = zone_name;
        RowTable domains;
        list_domains(domains);
        for (int r = 0; r < domains.row_count(); ++r)
            if (domains.cell(r, 1) == zone_name)
                domain_id = domains.cell(r, 0);
        client_state().domain_id = domain_id;
        list_records(domain_id, rows);
    }

    std::vector<std::string> environment() const {
        return {"VEXORA_API_BASE_ADDRESS=" + sandbox.base_url(),
                "VEXORA_CA_BUNDLE=" + TestPki::shared().ca_file(),
                "VEXORA_ACCOUNT=" + sandbox.account(),
                "VEXORA_PASSWORD=" + sandbox.password(),
                "XDG_DATA_HOME=" + folder + "/data",
                "XDG_CONFIG_HOME=" + folder + "/config",
                "PATH=/usr/bin:/bin"};
    }

    // The rows of the first count records that are not the zone's name servers.
    std::vector<int> changed_rows(int count) const {
        std::vector<int> chosen;
        for (int r = 0; r < rows.row_count() && static_cast<int>(chosen.size()) < count; ++r)
            if (rows.cell(r, record_type) != "NS")
                chosen.push_back(r);
        return chosen;
    }

    // The zone with the TTL of count records changed, or without them, as a file.
    std::string file_of(int count, bool remove) const {
        RowTable edited;
        const std::vector<int> chosen = changed_rows(count);
        for (int r = 0; r < rows.row_count(); ++r) {
            const bool picked = std::binary_search(chosen.begin(), chosen.end(), r);
            if (picked && remove)
                continue;
            std::vector<std::string> cells;
            for (int c = 0; c < record_column_count; ++c)
                cells.push_back(rows.cell(r, c));
            if (picked)
                cells[record_ttl] = "700";
            edited.append_row(std::move(cells));
        }
        const std::string path = folder + "/edited.zone";
        std::ofstream(path) << zone::zone_file(zone_name, edited, zone::serial_now()).text;
        return path;
    }

    double cli_apply(int count, bool remove) const {
        const std::string file = file_of(count, remove);
        std::vector<std::string> command{VEXORA_CLI, "apply", zone_name, file, "--yes"};
        if (remove)
            command.push_back("--prune");
        return timed_run(command, environment(), folder);
    }
};

// curl with the same Record.Modify bodies, one after the other on one kept connection.
double curl_modifies(const FreshZone &zone, int count) {
    const std::string config = zone.folder + "/curl.conf";
    {
        std::ofstream out(config);
        bool first = true;
        for (const int r : zone.changed_rows(count)) {
            if (!first)
                out << "next\n"; // a trailing one would ask for a URL that never comes
            first = false;
            // "next" starts each transfer with none of the options before it: each names its own.
            out << "cacert = \"" << TestPki::shared().ca_file() << "\"\n"
                << "output = \"/dev/null\"\n"
                << "fail\n";
            const RowTable &rows = zone.rows;
            const std::string body = request_body(zone.sandbox.account(), zone.sandbox.password(),
                                                  {{"domain_id", zone.domain_id},
                                                   {"record_id", rows.cell(r, record_id)},
                                                   {"sub_domain", rows.cell(r, record_host)},
                                                   {"record_type", rows.cell(r, record_type)},
                                                   {"record_line", rows.cell(r, record_line)},
                                                   {"value", rows.cell(r, record_value)},
                                                   {"mx", rows.cell(r, record_mx)},
                                                   {"ttl", "700"}});
            out << "url = \"" << zone.sandbox.base_url() << "Record.Modify\"\n"
                << "data-binary = \"" << body << "\"\n"
                << "header = \"Referer;\"\n";
        }
    }
    const double seconds = timed_run({"curl", "-s", "-K", config}, {"PATH=/usr/bin:/bin"}, zone.folder);
    // The peer counts only if it made every change the apply makes.
    RowTable after;
    list_records(zone.domain_id, after);
    int changed = 0;
    for (int r = 0; r < after.row_count(); ++r)
        changed += after.cell(r, record_ttl) == "700";
    if (changed != count) {
        std::fprintf(stderr, "curl changed %d of %d records\n", changed, count);
        return -1;
    }
    return seconds;
}

// Answers the window's questions Yes, so that the batch and the import run.
class YesDialogs : public SilentDialogs {
public:
    std::string file;
    bool ask(QWidget *, const QString &) override { return true; }
    std::optional<QString> chooseFile(QWidget *, FileUse, const QString &, const QString &) override {
        return QString::fromStdString(file);
    }
};

// The domain window open on the zone, the first count records selected, "删除记录" answered Yes.
double window_batch_delete(const FreshZone &zone, int count) {
    YesDialogs dialogs;
    DomainWindow window(dialogs);
    window.show();
    QCoreApplication::processEvents();
    std::vector<std::string> ids;
    for (const int r : zone.changed_rows(count))
        ids.push_back(zone.rows.cell(r, record_id));
    std::sort(ids.begin(), ids.end());
    auto *tree = window.findChild<QTreeWidget *>(QStringLiteral("记录列表"));
    for (int row = 0; row < tree->topLevelItemCount(); ++row)
        if (std::binary_search(ids.begin(), ids.end(), tree->topLevelItem(row)->text(0).toStdString()))
            tree->topLevelItem(row)->setSelected(true);
    const auto start = Clock::now();
    window.deleteRecord();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The window's import of a file that changes count records, "应用" clicked in the preview.
double window_import(const FreshZone &zone, int count) {
    YesDialogs dialogs;
    dialogs.file = zone.file_of(count, false);
    DomainWindow window(dialogs);
    window.show();
    QCoreApplication::processEvents();
    QTimer apply;
    apply.setInterval(20);
    QObject::connect(&apply, &QTimer::timeout, [&] {
        auto *preview = qobject_cast<ZonePreviewWindow *>(QApplication::activeModalWidget());
        if (!preview)
            return;
        apply.stop();
        if (auto *button = preview->findChild<QPushButton *>(QStringLiteral("按钮_应用")))
            button->click();
    });
    apply.start();
    const auto start = Clock::now();
    window.importZone();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Connections opened by vexora-cli's apply of count changes, run in this process.
std::int64_t apply_connections(const FreshZone &zone, int count) {
    const std::string file = zone.file_of(count, false);
    const cli::ParsedArguments parsed = cli::parse_arguments({"apply", zone_name, file, "--yes"});
    std::ostringstream out, err;
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(zone.folder); // the snapshot goes into the working folder
    const std::int64_t before = connections_opened();
    cli::run_command(parsed.invocation, cli::OutputFormat::tsv, {out, err});
    const std::int64_t opened = connections_opened() - before;
    std::filesystem::current_path(here);
    return opened;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    const ProgramLifetime objects(CoreDumps::allowed);
    QApplication app(argc, argv);
    TestPki::trust_in_transport();
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const std::string folder =
        std::filesystem::temp_directory_path() / ("vexora-change-runs-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(folder + "/data"));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(folder + "/config"));
    pin(0, 1);

    struct Run {
        const char *name;
        std::function<double(const FreshZone &)> measure;
    };
    const std::vector<Run> runs = {
        {"curl, 1,000 Record.Modify", [](const FreshZone &z) { return curl_modifies(z, 1000); }},
        {"vexora-cli apply, 1,000 changes", [](const FreshZone &z) { return z.cli_apply(1000, false); }},
        {"vexora-cli apply, 10,000 changes", [](const FreshZone &z) { return z.cli_apply(10000, false); }},
        {"vexora-cli apply, 1,111 removals", [](const FreshZone &z) { return z.cli_apply(1111, true); }},
        {"windows' batch delete, 1,111", [](const FreshZone &z) { return window_batch_delete(z, 1111); }},
        {"windows' import, 1,000 changes", [](const FreshZone &z) { return window_import(z, 1000); }},
    };
    std::map<std::string, std::vector<double>> seconds;
    for (int round = 0; round < rounds; ++round)
        for (const Run &run : runs) {
            const FreshZone zone(folder);
            seconds[run.name].push_back(run.measure(zone));
        }
    // Counted from before the zone's own first lists, which the apply's exchanges go on to reuse.
    std::int64_t connections = 0;
    {
        const std::int64_t before = connections_opened();
        const FreshZone zone(folder);
        apply_connections(zone, 1000);
        connections = connections_opened() - before;
    }
    std::filesystem::remove_all(folder);

    const auto m = [&](const char *name) { return median(seconds[name]); };
    std::printf("%-44s %9s\n", "changes against the sandbox (median)", "s");
    for (const Run &run : runs)
        std::printf("  %-42s %9.3f\n", run.name, m(run.name));
    const double cli = m("vexora-cli apply, 1,000 changes");
    std::printf("  %-42s %9.2f   (goal: at most 3)\n", "ratio apply / curl, 1,000",
                cli / m("curl, 1,000 Record.Modify"));
    std::printf("  %-42s %9.2f   (goal: at most 1.1)\n", "ratio per change, 10,000 / 1,000",
                m("vexora-cli apply, 10,000 changes") / 10 / cli);
    std::printf("  %-42s %9.2f   (goal: at most 1.5)\n", "ratio windows' batch / apply, 1,111",
                m("windows' batch delete, 1,111") / m("vexora-cli apply, 1,111 removals"));
    std::printf("  %-42s %9.2f   (goal: at most 1.5)\n", "ratio import / apply, 1,000",
                m("windows' import, 1,000 changes") / cli);
    std::printf("  %-42s %9lld   (goal: a handful)\n", "connections opened, apply of 1,000",
                static_cast<long long>(connections));
    return 0;
}
