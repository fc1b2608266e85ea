// The client's resident memory around a domain of 100,000 records: with MainWindow shown and
// logged in, before DomainWindow opens, while it shows its rows, and after it is closed. The
// service runs in a child process so that its reply is not counted as the client's.
#include "api/call_api.h"
#include "api/client_state.h"
#include "api/list_domains.h"
#include "api/program_lifetime.h"
#include "reply_generator.h"
#include "scripted_server.h"
#include "service_replies.h"
#include "silent_dialogs.h"
#include "test_pki.h"
#include "transport/web_request.h"
#include "ui/domain_window.h"
#include "ui/main_window.h"
#include "ui/tree_list_view.h"

#include <QApplication>
#include <QTimer>
#include <QTreeWidget>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int rows = 100000;

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Forks the service; returns its port, or 0.
int startService(pid_t &child) {
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    child = fork();
    if (child == 0) {
        close(fds[0]);
        vexora::test::ScriptedServer server;
        server.reply_body(vexora::bench::cached_record_list_reply(rows));
        const int port = server.port();
        if (write(fds[1], &port, sizeof port) != sizeof port)
            _exit(1);
        close(fds[1]);
        for (;;)
            pause();
    }
    close(fds[1]);
    int port = 0;
    if (child < 0 || read(fds[0], &port, sizeof port) != sizeof port)
        port = 0;
    close(fds[0]);
    return port;
}

} // namespace

int main(int argc, char **argv) {
    // Made before the fork: the child serves with a certificate of this CA.
    vexora::test::TestPki &pki = vexora::test::TestPki::shared();
    pid_t child = -1;
    const int port = startService(child);
    if (port == 0) {
        std::fprintf(stderr, "the service did not start\n");
        return 1;
    }

    int status = 0;
    {
        const vexora::ProgramLifetime objects(vexora::CoreDumps::allowed);
        QApplication app(argc, argv);
        vexora::test::TestPki::trust_in_transport();
        vexora::set_api_base_address("https://127.0.0.1:" + std::to_string(port) + "/");
        vexora::ClientState &state = vexora::client_state();
        state.account = "user@example.cn";
        state.password = "s3cret";
        state.domain_id = "1001";
        state.domain_name = "example.cn";

        SilentDialogs dialogs;
        MainWindow main(dialogs, QStringLiteral("https://www.vexora.example/signup"));
        main.show();
        vexora::fill_domain_list(vexora::test::domain_list_reply({{"1001", "example.cn"}}), main.domainList());
        auto *domains = main.findChild<QTreeWidget *>(QStringLiteral("域名列表"));
        domains->setCurrentItem(domains->topLevelItem(0));
        QCoreApplication::processEvents();
        const double before = residentMiB();

        // "管理域名" as the user chooses it; the window is closed once it shows every row.
        double open = 0;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *window = qobject_cast<DomainWindow *>(QApplication::activeModalWidget());
            if (!window || window->recordList().rowCount() != rows)
                return;
            poll.stop();
            QCoreApplication::processEvents();
            open = residentMiB();
            window->close();
        });
        poll.start();
        main.manageDomain();
        QCoreApplication::processEvents();
        const double after = residentMiB();
        if (open == 0)
            status = 1;
        std::printf("{\"before_mib\": %.1f, \"open_mib\": %.1f, \"after_mib\": %.1f}\n", before, open, after);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    (void)pki;
    return status;
}
