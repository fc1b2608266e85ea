// Not a test: opens the windows on the sandbox's demo account and saves a picture of each, for the
// README: the four windows, the find bar, an import's preview, the history with that import, the
// file dialog and the wait box. Usage: screenshot_tour OUTPUT_FOLDER

#include "environment_setting.h"
#include "recording_dialogs.h"
#include "sandbox_process.h"
#include "ui/client_start.h"
#include "ui/domain_window.h"
#include "ui/exchange_runner.h"
#include "ui/find_bar.h"
#include "ui/history_window.h"
#include "ui/main_window.h"
#include "ui/picture_button.h"
#include "ui/record_dialogs.h"
#include "ui/tree_list_view.h"
#include "ui/wait_box.h"
#include "ui/zone_preview_window.h"
#include "ui_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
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

// A zone file for the records listed: every A record with another TTL, every MX record with
// another priority, and one record more.
QByteArray changedZone(const QTreeWidget &records) {
    QByteArray text;
    for (int r = 0; r < records.topLevelItemCount(); ++r) {
        const QTreeWidgetItem &row = *records.topLevelItem(r);
        const QString host = row.text(2), value = row.text(3), type = row.text(4);
        if (type == QStringLiteral("A"))
            text += QStringLiteral("%1 1200 IN A %2\n").arg(host, value).toUtf8();
        else if (type == QStringLiteral("MX"))
            text += QStringLiteral("%1 %2 IN MX 20 %3\n").arg(host, row.text(6), value).toUtf8();
    }
    return text + "tour 600 IN A 192.0.2.80\n";
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshot_tour OUTPUT_FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    loadQtTranslation(app);
    // The import's journal and snapshot go here, not into the data of whoever takes the pictures.
    QTemporaryDir data;
    vexora::test::set_environment(vexora::test::data_home_variable(), data.path().toStdString());
    try {
        vexora::test::SandboxProcess sandbox;
        uitest::startClient(sandbox.base_url());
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
            vexora::client_state().domain_id = domains->topLevelItem(0)->text(0).toStdString();
            vexora::client_state().domain_name = domains->topLevelItem(0)->text(1).toStdString();
            DomainWindow domain(dialogs, &main);
            ok &= save(domain, folder, QStringLiteral("domain_window"));

            domain.openAddDialog();
            ok &= save(*domain.addDialog(), folder, QStringLiteral("add_record_dialog"));
            domain.addDialog()->close();
            auto *records = domain.findChild<QTreeWidget *>(QStringLiteral("记录列表"));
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

            // An import: its preview (a creation, modifications as old → new), then the history
            // with the import's changes under it, then the file dialog that opens such a file.
            const QString zoneFile = QDir(data.path()).filePath(QStringLiteral("tour.zone"));
            {
                QFile file(zoneFile);
                ok &= file.open(QIODevice::WriteOnly) && file.write(changedZone(*records)) > 0;
            }
            dialogs.files = {zoneFile};
            uitest::whenModal<ZonePreviewWindow>([&](ZonePreviewWindow *preview) {
                ok &= save(*preview, folder, QStringLiteral("zone_preview"));
                QTest::mouseClick(preview->findChild<QPushButton *>(QStringLiteral("按钮_应用")), Qt::LeftButton);
            });
            uitest::popupItems([&] { domain.showRecordMenu(); }, QStringLiteral("导入区域文件…"));
            {
                HistoryWindow history(vexora::client_state().domain_id, &domain);
                auto *entries = history.findChild<QTreeWidget *>(QStringLiteral("操作记录列表"));
                for (int r = 0; r < entries->topLevelItemCount(); ++r)
                    if (entries->topLevelItem(r)->childCount() > 0)
                        entries->expandItem(entries->topLevelItem(r));
                ok &= save(history, folder, QStringLiteral("history"));
            }
            uitest::whenModal<QFileDialog>([&](QFileDialog *dialog) {
                dialog->setDirectory(data.path());
                ok &= save(*dialog, folder, QStringLiteral("file_dialog"));
                dialog->reject();
            });
            SystemDialogs().chooseFile(&domain, UserDialogs::FileUse::open, QStringLiteral("导入区域文件"));

            // The wait box over DomainWindow, while a server takes its time.
            vexora::test::ScriptedServer slow;
            slow.script([](const vexora::test::RawRequest &) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                vexora::test::ScriptedReply reply;
                reply.body = vexora::test::code_reply("1");
                return reply;
            });
            vexora::set_api_base_address(slow.base_url());
            bool boxSaved = false;
            QTimer::singleShot(wait_box_delay_ms + 200, [&] {
                if (auto *box = qobject_cast<WaitBox *>(QApplication::activeModalWidget()))
                    boxSaved = save(*box, folder, QStringLiteral("wait_box"));
            });
            runExchange(&domain, [] { return vexora::remove_record("1", "2"); });
            ok &= boxSaved;
        }
        uitest::stopClient();
        return ok ? 0 : 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
