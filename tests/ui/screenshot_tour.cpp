// Not a test: opens the four windows on the sandbox's demo account and saves a picture of each,
// for the README. Usage: screenshot_tour OUTPUT_FOLDER

#include "domain_window.h"
#include "exchange_runner.h"
#include "find_bar.h"
#include "main_window.h"
#include "picture_button.h"
#include "record_dialogs.h"
#include "recording_dialogs.h"
#include "sandbox_process.h"
#include "tree_list_view.h"
#include "ui_fixture.h"
#include "wait_box.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include "api/record_operations.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

namespace {

// Logs in to a sandbox server, walks through the windows and writes each one to a PNG file in the
// given folder. main opens and fills the windows in turn and calls save for each picture; ok
// gathers the results, so one failed picture does not stop the later ones but does change the exit
// code. The windows depend on vexora::client_state and on the API base address, so both are set
// before the step that uses them. The wait box comes last because it needs the address moved to a
// slow server.
bool save(QWidget &window, const QString &folder, const QString &name) {
    window.show();
    window.raise();
    // Runs the event loop for 300 ms so that the window is laid out and painted before it is
    // grabbed.
    QTest::qWait(300);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

// Returns 0 when every picture was written, 1 when one failed or an exception was thrown, and 2
// for a wrong number of arguments.
int main(int argc, char **argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshot_tour OUTPUT_FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    try {
        vexora::test::SandboxProcess sandbox;
        uitest::startClient(sandbox.base_url());
        // Declared outside the block that holds the windows, so it outlives them.
        RecordingDialogs dialogs;
        bool ok = true;
        {
            MainWindow main(dialogs, QString());
            main.findChild<QLineEdit *>(QStringLiteral("编辑框_账号"))
                ->setText(QString::fromStdString(sandbox.account()));
            main.findChild<QLineEdit *>(QStringLiteral("编辑框_密码"))
                ->setText(QString::fromStdString(sandbox.password()));
            QTest::mouseClick(main.findChild<PictureButton *>(QStringLiteral("按钮_登陆")), Qt::LeftButton);
            ok &= save(main, folder, QStringLiteral("main_window"));

            auto *domains = main.findChild<QTreeWidget *>(QStringLiteral("域名列表"));
            // The domain window takes its domain from client_state, so id (column 0) and name
            // (column 1) are set before it is built. The account must have at least one domain, as
            // topLevelItem(0) is null for an empty list.
            vexora::client_state().domain_id = domains->topLevelItem(0)->text(0).toStdString();
            vexora::client_state().domain_name = domains->topLevelItem(0)->text(1).toStdString();
            DomainWindow domain(dialogs, &main);
            ok &= save(domain, folder, QStringLiteral("domain_window"));

            domain.openAddDialog();
            ok &= save(*domain.addDialog(), folder, QStringLiteral("add_record_dialog"));
            domain.addDialog()->close();
            auto *records = domain.findChild<QTreeWidget *>(QStringLiteral("记录列表"));
            // Column 4 holds the record type. indexOf gives -1 when there is no MX record, and row
            // 0 is then used; with types A, CNAME, MX it gives 2.
            const int mxRow = static_cast<int>(uitest::column(*records, 4).indexOf(QStringLiteral("MX")));
            uitest::selectRow(*records, mxRow < 0 ? 0 : mxRow);
            domain.openModifyDialog();
            ok &= save(*domain.modifyDialog(), folder, QStringLiteral("modify_record_dialog"));
            domain.modifyDialog()->close();

            // The find bar with a text typed, and the rows it leaves all selected.
            domain.findBar().open();
            domain.findBar().textBox().setText(QStringLiteral("w"));
            records->selectAll();
            ok &= save(domain, folder, QStringLiteral("domain_window_find"));
            domain.findBar().close();

            // The wait box over DomainWindow, while a server takes its time.
            vexora::test::ScriptedServer slow;
            // The delay must outlast the timer below and the 300 ms wait in save. The timer fires
            // at wait_box_delay_ms + 200, so the picture is taken at about wait_box_delay_ms +
            // 500, which has to come before 1500.
            slow.script([](const vexora::test::RawRequest &) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                vexora::test::ScriptedReply reply;
                reply.body = vexora::test::code_reply("1");
                return reply;
            });
            // From here on requests go to the slow server, so the removal below does not touch the
            // sandbox's records.
            vexora::set_api_base_address(slow.base_url());
            bool boxSaved = false;
            // Set before runExchange, which returns only when the exchange is over. If no WaitBox
            // is the active modal widget at that moment, boxSaved stays false and the program
            // returns 1.
            QTimer::singleShot(wait_box_delay_ms + 200, [&] {
                if (auto *box = qobject_cast<WaitBox *>(QApplication::activeModalWidget()))
                    boxSaved = save(*box, folder, QStringLiteral("wait_box"));
            });
            runExchange(&domain, [] { return vexora::remove_record("1", "2"); });
            ok &= boxSaved;
        }
        // Comes after the block, when the windows are already destroyed.
        uitest::stopClient();
        return ok ? 0 : 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
