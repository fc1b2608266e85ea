// Zone files in DomainWindow against the real sandbox: export, import through the preview (no
// changes, a hand-written file, removals only when asked, a file with errors), the snapshot and the
// journal an import leaves.

#include "api/domain_operations.h"
#include "api/list_domains.h"
#include "api/list_records.h"
#include "api/record_operations.h"
#include "api/row_table.h"
#include "cli_process.h"
#include "environment_setting.h"
#include "recording_dialogs.h"
#include "sandbox_process.h"
#include "test_pki.h"
#include "ui/domain_window.h"
#include "ui/history_window.h"
#include "ui/picture_button.h"
#include "ui/record_dialogs.h"
#include "ui/tree_list_view.h"
#include "ui/zone_preview_window.h"
#include "ui_fixture.h"
#include "zone/change_journal.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace uitest;
using vexora::client_state;

namespace {

// What the preview showed, read while it is up, and the button it was closed with.
struct Preview {
    QString summary;
    // kinds and hosts are columns 0 and 3 of the change list, problemLines and problemKinds
    // columns 0 and 1 of the problem list, so a test can compare a whole column in one go.
    QStringList kinds, hosts, problemKinds, problemLines;
    // Two flags, because the tests tell two cases apart: a file with errors hides the button, a
    // plan without changes shows it disabled.
    bool applyShown = false, applyEnabled = false;
};

// Copies texts and flags out of the window, so that the tests can compare them after it has
// closed. The widgets are found by object name: renaming one in the window means changing the
// string here too.
Preview readPreview(ZonePreviewWindow *window) {
    Preview seen;
    seen.summary = window->findChild<QLabel *>(QStringLiteral("标签_统计"))->text();
    const QTreeWidget &changes = *window->findChild<QTreeWidget *>(QStringLiteral("变更列表"));
    seen.kinds = column(changes, 0);
    seen.hosts = column(changes, 3);
    const QTreeWidget &problems = *window->findChild<QTreeWidget *>(QStringLiteral("问题列表"));
    seen.problemLines = column(problems, 0);
    seen.problemKinds = column(problems, 1);
    const QPushButton &apply = *window->findChild<QPushButton *>(QStringLiteral("按钮_应用"));
    // isHidden() tells whether the button itself was hidden, whatever the state of its parents,
    // which isVisible() would mix in.
    seen.applyShown = !apply.isHidden();
    seen.applyEnabled = apply.isEnabled();
    return seen;
}

} // namespace

// The tests share one sandbox, one client and one journal. Each test opens a new domain first, so
// their records never mix, but the journal grows from test to test: look at its last entries or at
// the top row of the history, never at fixed positions from its start.
class ZoneFilesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<vexora::test::SandboxProcess> sandbox;
    // Holds the zone files the tests write and also the client's data folder. QTemporaryDir
    // removes it all when the fixture is destroyed.
    QTemporaryDir scratch;
    // The tests script it through files and answers, and read from shown which boxes came up and
    // in what order.
    RecordingDialogs dialogs;
    // It is given dialogs, which is declared before it and so is destroyed after it. Keep that
    // order.
    std::unique_ptr<DomainWindow> window;
    int domains = 0;

    // A new domain of the account, open in the client state, with these records added.
    void openNewDomain(const std::vector<std::vector<std::string>> &records) {
        // The counter is raised first, so the names run zone-ui-1.example, zone-ui-2.example and
        // so on, and no name is used twice in a run.
        const std::string name = "zone-ui-" + std::to_string(++domains) + ".example";
        // A failing check in this helper returns from the helper only. The failure is recorded,
        // but the test that called it goes on.
        QCOMPARE(QString::fromStdString(vexora::create_domain(name)), QStringLiteral("添加域名成功"));
        vexora::RowTable list;
        QVERIFY(vexora::list_domains(list));
        // create_domain gives back only a message, so the id is looked up in the account's list:
        // column 1 is matched against the name, column 0 is the id.
        for (int r = 0; r < list.row_count(); ++r)
            if (list.cell(r, 1) == name)
                client_state().domain_id = list.cell(r, 0);
        client_state().domain_name = name;
        // Each record is host, type, value and MX priority, in that order. The line is the default
        // one and the TTL is 600 throughout, which is where the "600" in later expectations comes
        // from.
        for (const auto &r : records)
            QCOMPARE(QString::fromStdString(
                         vexora::create_record(client_state().domain_id, r[0], r[1], "默认", r[2], r[3], "600")),
                     QStringLiteral("添加记录成功"));
        // The new window is constructed before the assignment destroys the previous test's window,
        // so the two exist side by side for a moment.
        window = std::make_unique<DomainWindow>(dialogs);
        window->show();
        // Drops whatever came up while the window opened, so that shown.at(0) is the first box of
        // the test's own steps.
        dialogs.shown.clear();
    }
    // Asks the service, not the window, so the tests check what was really stored.
    vexora::RowTable records() {
        vexora::RowTable rows;
        // On failure QVERIFY does a plain return, which does not compile in a function that
        // returns a value. The lambda gives it a void function to leave; the failure is recorded
        // and the rows are returned as they are.
        [&] { QVERIFY(vexora::list_records(client_state().domain_id, rows)); }();
        return rows;
    }
    // Gives one host per record, so two records of the type at one host would be listed twice.
    QStringList hostsOf(const std::string &type) {
        QStringList hosts;
        const vexora::RowTable rows = records();
        for (int r = 0; r < rows.row_count(); ++r)
            if (rows.cell(r, vexora::record_type) == type)
                hosts << QString::fromStdString(rows.cell(r, vexora::record_host));
        // Sorted, so that the expected lists do not depend on the order in which the service lists
        // the records.
        hosts.sort();
        return hosts;
    }
    QString writeFile(const QString &name, const QByteArray &text) {
        const QString path = scratch.filePath(name);
        QFile file(path);
        [&] { QVERIFY(file.open(QIODevice::WriteOnly)); }();
        // The text may still be in QFile's buffer here. The destructor flushes and closes the file
        // on return, before any caller hands the path to an import.
        file.write(text);
        return path;
    }
    // Imports the file: reads the preview as it comes up, then ticks the removal box when asked and
    // closes it with "应用" or "取消".
    Preview import(const QString &path, bool apply, bool prune = false) {
        Preview seen;
        dialogs.files = {path};
        // The handler has to be set before the menu is used: the menu action opens the preview
        // modally, and the handler is what closes it.
        whenModal<ZonePreviewWindow>([&](ZonePreviewWindow *preview) {
            // Ticked before reading, because the box changes the plan: the removals appear in the
            // list only with it.
            if (prune)
                preview->findChild<QCheckBox *>(QStringLiteral("复选框_删除文件中没有的记录"))->setChecked(true);
            seen = readPreview(preview);
            QPushButton *button =
                preview->findChild<QPushButton *>(apply ? QStringLiteral("按钮_应用") : QStringLiteral("按钮_取消"));
            // With apply set, the file must lead to at least one change. A click on a disabled
            // button does nothing, and the preview would stay open.
            QTest::mouseClick(button, Qt::LeftButton);
        });
        popupItems([&] { window->showRecordMenu(); }, QStringLiteral("导入区域文件…"));
        // Filled by the handler while the menu action ran. If no preview came up, it is still
        // empty.
        return seen;
    }

private slots:
    void initTestCase() {
        QVERIFY(scratch.isValid());
        // Puts the journal and the snapshots below the scratch folder, so that a run stays out of
        // the user's own data. It is set before the client starts.
        vexora::test::set_environment(vexora::test::data_home_variable(),
                                      utf8Path(scratch.filePath(QStringLiteral("数据"))));
        sandbox = std::make_unique<vexora::test::SandboxProcess>();
        // The client needs the sandbox's address, so the sandbox is started first.
        startClient(sandbox->base_url());
        // The credentials go straight into the client state, with no login window. The
        // killed-client test later makes its journal fingerprint from this same account.
        client_state().account = sandbox->account();
        client_state().password = sandbox->password();
    }
    void cleanupTestCase() {
        // Taken down in the reverse order of the setup: the window while the client still runs,
        // the client while the sandbox still answers.
        window.reset();
        stopClient();
        sandbox.reset();
    }
    // Qt Test calls this before each test, so a file or an answer left by one test does not serve
    // the next. cancelledFileDialogDoesNothing depends on it: it sets no file, which stands for a
    // cancelled dialog.
    void init() { dialogs.reset(); }

    // A round trip with records that are easy to damage: an MX with a priority, and a text with
    // wide characters and quotes. Anything the export lost or changed would turn up as a change in
    // the preview.
    void exportThenImportIsNoChange() {
        openNewDomain({{"www", "A", "192.0.2.1", "0"},
                       {"@", "MX", "mail.example.com.", "10"},
                       {"txt", "TXT", "中文 \"quoted\"", "0"}});
        const QString path = scratch.filePath(QStringLiteral("导出.zone"));
        // The same path serves twice: as the name the save dialog returns here and as the file
        // import() opens below.
        dialogs.files = {path};
        popupItems([&] { window->showRecordMenu(); }, QStringLiteral("导出区域文件…"));
        QCOMPARE(dialogs.shown.at(0).kind, ShownBox::Kind::file_dialog);
        // The file name proposed to the user is the domain plus ".zone", for example
        // zone-ui-1.example.zone.
        QCOMPARE(dialogs.shown.at(0).informative, QString::fromStdString(client_state().domain_name) + ".zone");
        QVERIFY2(dialogs.informed().value(0).startsWith(QStringLiteral("已导出 ")),
                 qPrintable(dialogs.informed().join('|')));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The trailing dot makes the origin an absolute name, which is part of what is checked.
        QVERIFY(file.readAll().contains("$ORIGIN " + QByteArray::fromStdString(client_state().domain_name) + "."));

        const size_t before = records().row_count();
        const Preview seen = import(path, false);
        QVERIFY2(seen.summary.startsWith(QStringLiteral("没有变更")), qPrintable(seen.summary));
        QVERIFY(seen.kinds.isEmpty());
        // Nothing to send is not an error: the button stays in place, disabled.
        QVERIFY(seen.applyShown && !seen.applyEnabled);
        QCOMPARE(size_t(records().row_count()), before);
    }

    void importOfAHandWrittenFile() {
        openNewDomain({});
        const QString path = writeFile(QStringLiteral("手写.zone"), "$TTL 3600\n"
                                                                    "@ IN SOA ns1 hostmaster 1 7200 900 1209600 300\n"
                                                                    "www IN A 192.0.2.10\n"
                                                                    "mail 600 IN MX 10 mx1\n"
                                                                    "_sip._tcp IN SRV 10 5 5060 sip\n"
                                                                    "ftp IN CNAME www\n");
        const Preview seen = import(path, true);
        // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so
        // the commas in the list would split it into more macro arguments.
        QCOMPARE(seen.kinds, (QStringList{"新增", "新增", "新增"}));
        QVERIFY2(seen.summary.startsWith(QStringLiteral("新增 3 条，修改 0 条，删除 0 条")), qPrintable(seen.summary));
        QVERIFY(seen.problemKinds.contains(QStringLiteral("跳过")));
        QVERIFY(seen.problemLines.contains(QStringLiteral("5"))); // the SRV record
        QVERIFY(seen.applyShown && seen.applyEnabled);

        const QStringList informed = dialogs.informed();
        // Three creations, yet a single message: the import reports once, at its end.
        QCOMPARE(informed.size(), 1);
        QVERIFY2(informed[0].startsWith(QStringLiteral("成功 3 条，失败 0 条")), qPrintable(informed[0]));
        // Takes everything after the first "快照：" up to the end of the message, so the path has to
        // stay the last part of that text.
        const QString snapshot = informed[0].section(QStringLiteral("快照："), 1);
        // Windows names the data folder with backslashes.
        QVERIFY2(QDir::fromNativeSeparators(snapshot).startsWith(scratch.filePath(QStringLiteral("数据/vexora/"))),
                 qPrintable(snapshot));
        QVERIFY(QFile::exists(snapshot));
        QCOMPARE(hostsOf("A"), QStringList{"www"});
        QCOMPARE(hostsOf("MX"), QStringList{"mail"});
        QCOMPARE(hostsOf("CNAME"), QStringList{"ftp"});
        // Compares the window's own list with the service, which shows that the window loaded the
        // records again after the import.
        QCOMPARE(window->recordList().allRowCount(), records().row_count());

        // The import is an entry naming the snapshot; its three creations are entries of its group.
        const vexora::zone::JournalRead journal =
            vexora::zone::read_journal(vexora::zone::journal_path(vexora::zone::data_folder()));
        // Also keeps the unsigned subtractions below from wrapping around on a short journal.
        QVERIFY(journal.entries.size() >= 4);
        // Earlier tests wrote to the same journal, so only its end counts. With 10 entries, index
        // 6 is the import and 7 to 9 are its creations.
        const auto &whole = journal.entries[journal.entries.size() - 4];
        QCOMPARE(QString::fromStdString(whole.action), QStringLiteral("import"));
        QCOMPARE(QString::fromStdString(whole.snapshot), snapshot);
        QCOMPARE(whole.result, vexora::zone::JournalResult::done);
        for (size_t i = journal.entries.size() - 3; i < journal.entries.size(); ++i) {
            // group carries the id of the import's own entry, which is what ties the creations to
            // it.
            QCOMPARE(journal.entries[i].group, whole.entry);
            QCOMPARE(QString::fromStdString(journal.entries[i].action), QStringLiteral("create"));
            QCOMPARE(QString::fromStdString(journal.entries[i].program), QStringLiteral("vexora-client"));
            QCOMPARE(journal.entries[i].result, vexora::zone::JournalResult::done);
        }
    }

    void removalsOnlyWhenTicked() {
        openNewDomain({{"keep", "A", "192.0.2.1", "0"}, {"old", "A", "192.0.2.2", "0"}});
        // The file matches keep exactly and says nothing of old, so old is the only record the
        // removal box can make a difference to.
        const QString path = writeFile(QStringLiteral("keep.zone"), "keep 600 IN A 192.0.2.1\n");
        Preview seen = import(path, false);
        QVERIFY(seen.kinds.isEmpty());
        // The count is 1, for old alone: the service's NS records are missing from the file as
        // well, but are not counted.
        QVERIFY2(seen.summary.contains(QStringLiteral("文件中没有的 1 条保留")), qPrintable(seen.summary));
        QCOMPARE(hostsOf("A"), (QStringList{"keep", "old"}));

        // The same file again, now with the box ticked: the record that was only mentioned before
        // becomes a removal.
        seen = import(path, true, true);
        QCOMPARE(seen.kinds, QStringList{"删除"});
        QCOMPARE(seen.hosts, QStringList{"old"});
        QCOMPARE(hostsOf("A"), QStringList{"keep"});
        // The service's own NS records of @ stay.
        QVERIFY(!hostsOf("NS").isEmpty());
    }

    // Removing every record of the zone goes past the engine's removal limit: the preview says so
    // first, and "应用" asks, naming the count; on "否" nothing is sent and the preview stays.
    void removalPastTheLimitAsksFirst() {
        openNewDomain({{"a", "A", "192.0.2.1", "0"}, {"b", "A", "192.0.2.2", "0"}, {"m", "MX", "mx.example.", "5"}});
        // A file holding just a comment is valid and has no records, so with the box ticked
        // everything the user added is to be removed.
        const QString path = writeFile(QStringLiteral("empty.zone"), "; nothing\n");
        const size_t before = records().row_count();
        // One answer, "否", for the one question that is expected.
        dialogs.answers = {false};
        Preview seen;
        bool stayed = false;
        dialogs.files = {path};
        // import() closes the preview with one click and cannot be used here: this test needs the
        // click on "应用", a look at the window, and then "取消".
        whenModal<ZonePreviewWindow>([&](ZonePreviewWindow *preview) {
            preview->findChild<QCheckBox *>(QStringLiteral("复选框_删除文件中没有的记录"))->setChecked(true);
            seen = readPreview(preview);
            QTest::mouseClick(preview->findChild<QPushButton *>(QStringLiteral("按钮_应用")), Qt::LeftButton);
            // By now the question has been answered with no, so a preview that is still visible is
            // one the refusal did not close.
            stayed = preview->isVisible();
            // The refusal leaves the modal preview open, so it has to be closed here before the
            // menu action below can return.
            QTest::mouseClick(preview->findChild<QPushButton *>(QStringLiteral("按钮_取消")), Qt::LeftButton);
        });
        popupItems([&] { window->showRecordMenu(); }, QStringLiteral("导入区域文件…"));
        // All 3 records are 100% although the zone also has NS records: those are left out of the
        // total.
        QVERIFY2(seen.summary.startsWith(QStringLiteral("注意：将删除这个区域的全部 3 条记录（100%")),
                 qPrintable(seen.summary));
        QCOMPARE(seen.kinds, (QStringList{"删除", "删除", "删除"}));
        // The warning stands in the summary and is not repeated as a row of the problem list.
        QVERIFY(!seen.problemKinds.contains(QStringLiteral("警告")));
        QCOMPARE(dialogs.shown.size(), size_t(2)); // the file dialog, then the question
        QCOMPARE(dialogs.shown[1].kind, ShownBox::Kind::question);
        QVERIFY2(dialogs.shown[1].text.contains(QStringLiteral("确实要删除这 3 条记录吗?")),
                 qPrintable(dialogs.shown[1].text));
        QVERIFY(stayed);
        QCOMPARE(size_t(records().row_count()), before);
        // An import that was carried out would have ended in an informing message with its counts
        // and its snapshot.
        QVERIFY2(dialogs.informed().isEmpty(), "no snapshot, nothing sent");

        // An explicit yes carries it out.
        dialogs.reset();
        dialogs.answers = {true};
        import(path, true, true);
        QVERIFY(hostsOf("A").isEmpty());
        QVERIFY(hostsOf("MX").isEmpty());
        QVERIFY(!hostsOf("NS").isEmpty());
    }

    void fileWithErrorsOffersNoApply() {
        openNewDomain({});
        const QString path = writeFile(QStringLiteral("bad.zone"), "www IN A 192.0.2.1\nbad IN A not-an-address\n");
        const Preview seen = import(path, false);
        QVERIFY(!seen.applyShown);
        QVERIFY(seen.problemKinds.contains(QStringLiteral("错误")));
        QVERIFY(seen.problemLines.contains(QStringLiteral("2")));
        QVERIFY2(seen.summary.startsWith(QStringLiteral("文件有")), qPrintable(seen.summary));
        QVERIFY(hostsOf("A").isEmpty());
    }

    // A value and TTL changed in the modify dialog, undone from the history: the preview shows the
    // one modification back, and the record is as it was; Ctrl+Z's undo then undoes that undo.
    void undoOfASingleModify() {
        openNewDomain({{"web", "A", "192.0.2.7", "0"}});
        QTreeWidget &list = *window->findChild<QTreeWidget *>(QStringLiteral("记录列表"));
        // The menu's "修改记录" works on the selected row, so the row is selected first. Column 2 of
        // the record list is the host.
        selectRow(list, static_cast<int>(column(list, 2).indexOf(QStringLiteral("web"))));
        popupItems([&] { window->showRecordMenu(); }, QStringLiteral("修改记录"));
        // The dialog is still open once the menu action has returned, so it is driven from here
        // and needs no whenModal handler.
        QVERIFY(window->modifyDialog());
        window->modifyDialog()->findChild<QLineEdit *>(QStringLiteral("编辑框_记录值"))->setText("192.0.2.8");
        window->modifyDialog()->findChild<QLineEdit *>(QStringLiteral("编辑框_TTL"))->setText("300");
        QTest::mouseClick(window->modifyDialog()->findChild<PictureButton *>(QStringLiteral("按钮_确定")),
                          Qt::LeftButton);
        QCOMPARE(dialogs.informed(), QStringList{QStringLiteral("修改记录成功")});
        // Reads the service afresh on each call and joins value and TTL. A missing record gives an
        // empty string, which matches none of the expected texts.
        const auto valueOfWeb = [&] {
            const vexora::RowTable rows = records();
            for (int r = 0; r < rows.row_count(); ++r)
                if (rows.cell(r, vexora::record_host) == "web")
                    return QString::fromStdString(rows.cell(r, vexora::record_value) + " " +
                                                  rows.cell(r, vexora::record_ttl));
            return QString();
        };
        QCOMPARE(valueOfWeb(), QStringLiteral("192.0.2.8 300"));

        QStringList historyRow;
        Preview seen;
        // Two modal windows, one inside the other: the handler for the preview is set within the
        // history's handler, before the click on "撤销" that opens it.
        whenModal<HistoryWindow>([&](HistoryWindow *history) {
            // The newest entry is in row 0, so here that row is the modification just made.
            QTreeWidget &entries = *history->findChild<QTreeWidget *>(QStringLiteral("操作记录列表"));
            // Columns 1 to 6 are result, action, domain, host, type and the change of value.
            // Column 0 is not compared.
            for (int c = 1; c < 7; ++c)
                historyRow << entries.topLevelItem(0)->text(c);
            whenModal<ZonePreviewWindow>([&](ZonePreviewWindow *preview) {
                seen = readPreview(preview);
                QTest::mouseClick(preview->findChild<QPushButton *>(QStringLiteral("按钮_应用")), Qt::LeftButton);
            });
            // "撤销" works on the current entry, so the entry is chosen before the click.
            entries.setCurrentItem(entries.topLevelItem(0));
            QTest::mouseClick(history->findChild<QPushButton *>(QStringLiteral("按钮_撤销")), Qt::LeftButton);
        });
        // Removes the message of the modification, so that the first message read below is the
        // summary of the undo.
        dialogs.shown.clear();
        popupItems([&] { window->showRecordMenu(); }, QStringLiteral("操作记录…"));
        QCOMPARE(historyRow, (QStringList{"完成", "修改记录", QString::fromStdString(client_state().domain_name), "web",
                                          "A", "192.0.2.7 → 192.0.2.8"}));
        QCOMPARE(seen.kinds, QStringList{"修改"});
        QVERIFY2(seen.summary.startsWith(QStringLiteral("新增 0 条，修改 1 条，删除 0 条")), qPrintable(seen.summary));
        QVERIFY2(dialogs.informed().value(0).startsWith(QStringLiteral("成功 1 条")),
                 qPrintable(dialogs.informed().join('|')));
        // Both fields are back: the value, and the TTL of 600 the record was created with.
        QCOMPARE(valueOfWeb(), QStringLiteral("192.0.2.7 600"));

        // The undo is an entry with its snapshot: the last one, which Ctrl+Z undoes.
        whenModal<ZonePreviewWindow>([&](ZonePreviewWindow *preview) {
            seen = readPreview(preview);
            QTest::mouseClick(preview->findChild<QPushButton *>(QStringLiteral("按钮_应用")), Qt::LeftButton);
        });
        window->undoLast();
        QCOMPARE(seen.kinds, QStringList{"修改"});
        QCOMPARE(valueOfWeb(), QStringLiteral("192.0.2.8 300"));
    }

    // The zone changes between the preview and 应用: the modification is refused half-way, the rest
    // goes on, one summary says so. Ctrl+Z then inverts what the import did (its two creations) and
    // nothing else; "恢复快照…" in the history puts the whole zone back as it was before it.
    void refusalHalfWayThenUndoThenTheSnapshot() {
        openNewDomain({{"a", "A", "192.0.2.1", "0"}, {"b", "A", "192.0.2.2", "0"}});
        // Leaves the record ids out of the comparison: a is deleted and put back during this test,
        // and what counts is that host and TTL are the same again.
        const auto zoneNow = [&] {
            QStringList shown;
            const vexora::RowTable rows = records();
            for (int r = 0; r < rows.row_count(); ++r)
                if (rows.cell(r, vexora::record_type) == "A")
                    shown << QString::fromStdString(rows.cell(r, vexora::record_host) + " " +
                                                    rows.cell(r, vexora::record_ttl));
            shown.sort();
            return shown;
        };
        const QStringList before = zoneNow();
        // Against the zone this plans three changes: the TTL of a goes from 600 to 300, and c and
        // d are created. b is not in the file and stays, since the removal box is not ticked.
        const QString path = writeFile(QStringLiteral("half.zone"), "a 300 IN A 192.0.2.1\n"
                                                                    "c 600 IN A 192.0.2.3\n"
                                                                    "d 600 IN A 192.0.2.4\n");
        dialogs.files = {path};
        whenModal<ZonePreviewWindow>([&](ZonePreviewWindow *preview) {
            // The plan is already on screen when a is deleted behind its back, so the modification
            // it holds now points to a record that no longer exists.
            const vexora::RowTable rows = records();
            for (int r = 0; r < rows.row_count(); ++r)
                if (rows.cell(r, vexora::record_host) == "a")
                    vexora::remove_record(client_state().domain_id, rows.cell(r, vexora::record_id));
            QTest::mouseClick(preview->findChild<QPushButton *>(QStringLiteral("按钮_应用")), Qt::LeftButton);
        });
        popupItems([&] { window->showRecordMenu(); }, QStringLiteral("导入区域文件…"));
        // value(0) gives an empty string when there was no message, so the check below fails with
        // a readable text and not with an index out of range.
        const QString summary = dialogs.informed().value(0);
        // c and d succeed although the change of a fails, and the failed record is named by host
        // and type on a line of its own.
        QVERIFY2(summary.startsWith(QStringLiteral("成功 2 条，失败 1 条\na A: ")), qPrintable(summary));
        QVERIFY(summary.contains(QStringLiteral("\n快照：")));
        QCOMPARE(zoneNow(), (QStringList{"b 600", "c 600", "d 600"}));

        Preview seen;
        QString title;
        whenModal<ZonePreviewWindow>([&](ZonePreviewWindow *preview) {
            seen = readPreview(preview);
            title = preview->windowTitle();
            QTest::mouseClick(preview->findChild<QPushButton *>(QStringLiteral("按钮_应用")), Qt::LeftButton);
        });
        window->undoLast();
        QVERIFY2(title.startsWith(QStringLiteral("撤销：")) &&
                     title.contains(QStringLiteral("vexora-client 导入区域文件")),
                 qPrintable(title));
        // The undo follows what was carried out, not what was planned: the refused change of a has
        // nothing to take back, so only c and d are removed.
        QVERIFY2(seen.summary.startsWith(QStringLiteral("新增 0 条，修改 0 条，删除 2 条")), qPrintable(seen.summary));
        QCOMPARE(zoneNow(), QStringList{"b 600"});

        // The import's snapshot, chosen in the history: the zone as it was before the import.
        whenModal<HistoryWindow>([&](HistoryWindow *history) {
            QTreeWidget &entries = *history->findChild<QTreeWidget *>(QStringLiteral("操作记录列表"));
            // There is no break, so the last matching row is the one that stays current. Column 2
            // is the action.
            for (int r = 0; r < entries.topLevelItemCount(); ++r)
                if (entries.topLevelItem(r)->text(2) == QStringLiteral("导入区域文件"))
                    entries.setCurrentItem(entries.topLevelItem(r));
            whenModal<ZonePreviewWindow>([&](ZonePreviewWindow *preview) {
                title = preview->windowTitle();
                QTest::mouseClick(preview->findChild<QPushButton *>(QStringLiteral("按钮_应用")), Qt::LeftButton);
            });
            QTest::mouseClick(history->findChild<QPushButton *>(QStringLiteral("按钮_恢复快照")), Qt::LeftButton);
        });
        popupItems([&] { window->showRecordMenu(); }, QStringLiteral("操作记录…"));
        QVERIFY2(title.startsWith(QStringLiteral("恢复快照：")), qPrintable(title));
        // Equal to "a 600", "b 600" again: the snapshot brings back even a, which the undo could
        // not, because it was not the import that removed it.
        QCOMPARE(zoneNow(), before);
    }

    // An import undone after a colleague changed one of its records and disabled another (from
    // another program, so no entry of ours): both are conflicts, unticked and not sent; the third
    // record it made goes; a conflict ticked is sent too.
    void undoAfterAColleaguesTwoChangesShowsBothAsConflicts() {
        openNewDomain({{"keep", "A", "192.0.2.1", "0"}});
        const QString path = writeFile(QStringLiteral("three.zone"), "x 600 IN A 192.0.2.11\n"
                                                                     "y 600 IN A 192.0.2.12\n"
                                                                     "z 600 IN A 192.0.2.13\n");
        // applyEnabled is read before the click, so this only shows that there was something to
        // apply. The records are looked at further down.
        QVERIFY(import(path, true).applyEnabled);
        // Gives an empty string for a host that is not there; the check on z below uses this as
        // proof of its removal.
        const auto idOf = [&](const std::string &host) {
            const vexora::RowTable rows = records();
            for (int r = 0; r < rows.row_count(); ++r)
                if (rows.cell(r, vexora::record_host) == host)
                    return rows.cell(r, vexora::record_id);
            return std::string();
        };
        const std::string domain = client_state().domain_id;
        // Straight calls to the service, past the window. x gets another value with the same TTL;
        // y is only switched off.
        QCOMPARE(QString::fromStdString(
                     vexora::modify_record(domain, idOf("x"), "x", "A", "默认", "192.0.2.21", "0", "600")),
                 QStringLiteral("修改记录成功"));
        QCOMPARE(QString::fromStdString(vexora::set_record_status(domain, idOf("y"), "disable")),
                 QStringLiteral("设置状态成功"));

        Preview seen;
        whenModal<ZonePreviewWindow>([&](ZonePreviewWindow *preview) {
            seen = readPreview(preview);
            // Saves a picture only when the variable is set and not empty. It has to happen here,
            // while the preview is still up.
            if (!qEnvironmentVariableIsEmpty("VEXORA_SCREENSHOT_DIR"))
                preview->grab().save(qEnvironmentVariable("VEXORA_SCREENSHOT_DIR") + "/undo-conflicts.png");
            QTest::mouseClick(preview->findChild<QPushButton *>(QStringLiteral("按钮_应用")), Qt::LeftButton);
        });
        window->undoLast();
        // The removal of z comes first, then the conflicts for x and y.
        QCOMPARE(seen.kinds, (QStringList{"删除", "冲突", "冲突"}));
        // Conflicts are counted apart: of the three records the import made, only z counts as a
        // removal until a conflict is ticked.
        QVERIFY2(seen.summary.startsWith(QStringLiteral("新增 0 条，修改 0 条，删除 1 条")), qPrintable(seen.summary));
        QVERIFY2(seen.summary.contains(QStringLiteral("冲突 2 条")), qPrintable(seen.summary));
        // y is disabled but still exists, so it is listed.
        QCOMPARE(hostsOf("A"), (QStringList{"keep", "x", "y"}));
        QCOMPARE(idOf("z"), std::string());

        // Ticked, the conflict is sent: the undo of the import removes x as well.
        whenModal<ZonePreviewWindow>([&](ZonePreviewWindow *preview) {
            QTreeWidget &changes = *preview->findChild<QTreeWidget *>(QStringLiteral("变更列表"));
            // Column 3 is the host, and the tick box sits in column 0. Only x is ticked; y stays a
            // conflict that is not sent.
            for (int r = 0; r < changes.topLevelItemCount(); ++r)
                if (changes.topLevelItem(r)->text(3).startsWith(QStringLiteral("x")))
                    changes.topLevelItem(r)->setCheckState(0, Qt::Checked);
            // Read after ticking, so that the summary already counts x.
            seen = readPreview(preview);
            QTest::mouseClick(preview->findChild<QPushButton *>(QStringLiteral("按钮_应用")), Qt::LeftButton);
        });
        // The undo itself is the newest entry now: the import is chosen in the history.
        whenModal<HistoryWindow>([&](HistoryWindow *history) {
            QTreeWidget &entries = *history->findChild<QTreeWidget *>(QStringLiteral("操作记录列表"));
            // Goes from the bottom up without a break, so the topmost match, the newest import, is
            // the one that stays current.
            for (int r = entries.topLevelItemCount() - 1; r >= 0; --r)
                if (entries.topLevelItem(r)->text(2) == QStringLiteral("导入区域文件"))
                    entries.setCurrentItem(entries.topLevelItem(r));
            QTest::mouseClick(history->findChild<QPushButton *>(QStringLiteral("按钮_撤销")), Qt::LeftButton);
        });
        popupItems([&] { window->showRecordMenu(); }, QStringLiteral("操作记录…"));
        // The single removal is x: z went with the first undo, and y was not ticked.
        QVERIFY2(seen.summary.startsWith(QStringLiteral("新增 0 条，修改 0 条，删除 1 条")), qPrintable(seen.summary));
        QCOMPARE(hostsOf("A"), (QStringList{"keep", "y"}));
    }

    // The windows and vexora-cli plan one file the same way: the same changes, of the same kinds,
    // to the same hosts, in the same order.
    void theCliPlansAFileAsTheWindowsDo() {
        openNewDomain({{"same", "A", "192.0.2.1", "0"},
                       {"moved", "A", "192.0.2.2", "0"},
                       {"gone", "A", "192.0.2.3", "0"},
                       {"mail", "MX", "mx.example.net.", "5"}});
        // One line for each case: same is unchanged, moved gets another value and TTL, mail goes
        // from priority 5 to 10, new is created, srv is skipped. gone is missing from the file, so
        // it is removed.
        const QString path = writeFile(QStringLiteral("同一个.zone"), "$TTL 600\n"
                                                                      "same IN A 192.0.2.1\n"
                                                                      "moved IN 300 A 192.0.2.9\n"
                                                                      "mail IN MX 10 mx.example.net.\n"
                                                                      "new IN TXT \"v=spf1 -all\"\n"
                                                                      "srv IN SRV 0 0 5060 sip.example.net.\n");
        // Cancelled, so that the command line program plans against the very same zone afterwards.
        const Preview seen = import(path, false, true);
        // A process of its own shares nothing with client_state(), so address, certificates,
        // account and password are passed in its environment.
        const vexora::test::CliRun cli =
            vexora::test::run_cli({"plan", "--prune", "--format", "json", client_state().domain_id, utf8Path(path)},
                                  {{"VEXORA_API_BASE_ADDRESS", sandbox->base_url()},
                                   {"VEXORA_CA_BUNDLE", vexora::test::TestPki::shared().ca_file()},
                                   {"VEXORA_ACCOUNT", sandbox->account()},
                                   {"VEXORA_PASSWORD", sandbox->password()}},
                                  std::string());
        QCOMPARE(cli.status, 0);
        const QJsonDocument plan = QJsonDocument::fromJson(QByteArray::fromStdString(cli.out));
        QStringList kinds, hosts;
        // An action missing from this table gives an empty string, so a new kind shows up as a
        // difference in the comparison below.
        const QHash<QString, QString> kindNames = {
            {"create", QStringLiteral("新增")}, {"modify", QStringLiteral("修改")}, {"remove", QStringLiteral("删除")}};
        for (const QJsonValue change : plan.object().value("changes").toArray()) {
            const QJsonObject object = change.toObject();
            kinds << kindNames.value(object.value("action").toString());
            // A removal has no "after" record, so its host is taken from "before". For creations
            // and modifications "after" is used.
            const QJsonObject record = object.value(object.value("after").isObject() ? "after" : "before").toObject();
            hosts << record.value("host").toString();
        }
        QCOMPARE(seen.kinds, kinds);
        QCOMPARE(seen.hosts, hosts);
        // The count also keeps the two comparisons above from passing on empty lists.
        QCOMPARE(kinds.size(), 4); // gone removed, moved and mail modified, new created; srv skipped
    }

    // A client killed between sending a change and its reply leaves the entry it began: the history
    // shows it as unfinished, and nothing offers to undo what may not have happened.
    void anEntryLeftByAKilledClientShowsAsUnfinished() {
        openNewDomain({});
        // Plays the client that was killed: the entry is begun, and no finish() ever follows.
        vexora::zone::JournalEntry entry;
        entry.program = "vexora-client";
        entry.account = vexora::zone::account_fingerprint(client_state().account);
        entry.domain_id = client_state().domain_id;
        entry.domain = client_state().domain_name;
        entry.action = "create";
        // The id is empty because the service gives it in the reply, which this client never
        // received.
        entry.after = {true, "", "lost", "A", "默认", "192.0.2.66", "0", "600", true};
        std::string error;
        QVERIFY2(
            vexora::zone::ChangeJournal(vexora::zone::journal_path(vexora::zone::data_folder())).begin(entry, error),
            error.c_str());
        QString result, host;
        whenModal<HistoryWindow>([&](HistoryWindow *history) {
            // The entry just begun is the newest, so it is in row 0. Column 1 is the result and
            // column 4 the host.
            QTreeWidget &entries = *history->findChild<QTreeWidget *>(QStringLiteral("操作记录列表"));
            result = entries.topLevelItem(0)->text(1);
            host = entries.topLevelItem(0)->text(4);
            // Closes the modal history, without which the menu action below would not return.
            history->close();
        });
        popupItems([&] { window->showRecordMenu(); }, QStringLiteral("操作记录…"));
        QCOMPARE(result, QStringLiteral("未完成"));
        QCOMPARE(host, QStringLiteral("lost"));
    }

    void cancelledFileDialogDoesNothing() {
        openNewDomain({});
        popupItems([&] { window->showRecordMenu(); }, QStringLiteral("导入区域文件…"));
        popupItems([&] { window->showRecordMenu(); }, QStringLiteral("导出区域文件…"));
        // One file dialog for each of the two actions, and nothing after them: no question, no
        // message.
        QCOMPARE(dialogs.shown.size(), size_t(2));
        QVERIFY(dialogs.informed().isEmpty());
    }

private:
    // toStdString() gives UTF-8, so the Chinese file and folder names in these tests reach the
    // environment and the command line unchanged.
    static std::string utf8Path(const QString &path) { return path.toStdString(); }
};

// The class is declared in this .cpp file, so the code moc makes for Q_OBJECT has to be included
// here, after the class.
QTEST_MAIN(ZoneFilesTest)
#include "zone_files_test.moc"
