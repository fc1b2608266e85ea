// The zone preview and the history read whole: a modification's fields as "old → new", columns as
// wide as their text (a cut one showing its text as a tool tip), the changes of an import grouped
// under it, a stopped import as cancelled, and both windows resizable, keeping their size.

#include "recording_dialogs.h"
#include "ui/domain_window.h"
#include "ui/history_window.h"
#include "ui/journaled_change.h"
#include "ui/zone_preview_window.h"
#include "ui_fixture.h"
#include "zone/change_journal.h"
#include "zone/zone_import.h"

#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include <chrono>
#include <memory>
#include <thread>

using namespace uitest;
using vexora::zone::JournalEntry;
using vexora::zone::JournalResult;

namespace {

// The records as listed: www A with TTL 1200, mail MX.
vexora::RowTable listedRecords() {
    vexora::RowTable listed;
    listed.append_row({"101", "默认", "www", "192.0.2.1", "A", "0", "1200", "正常"});
    listed.append_row({"102", "默认", "mail", "mx.example.com.", "MX", "10", "600", "正常"});
    return listed;
}

PlannedZone planOf(const std::string &file) {
    return planZone(listedRecords(), vexora::zone::read_zone(file, "example.com"));
}

std::unique_ptr<ZonePreviewWindow> preview(RecordingDialogs &dialogs, const std::string &file) {
    return std::make_unique<ZonePreviewWindow>(dialogs, QStringLiteral("导入区域文件"), planOf(file),
                                               ZonePreviewWindow::Removal::offered);
}

// The columns narrower than their header or the text of their rows, by header.
QStringList cutColumns(QTreeWidget &tree) {
    QStringList cut;
    const QAbstractItemView &view = tree;
    for (int c = 0; c < tree.columnCount(); ++c)
        if (tree.header()->sectionSize(c) < std::max(view.sizeHintForColumn(c), tree.header()->sectionSizeHint(c)))
            cut << tree.headerItem()->text(c);
    return cut;
}

// The plain text of the tool tip a cell shows, empty for none.
QString tipOf(QTreeWidget &tree, QTreeWidgetItem *item, int column) {
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
        return QStringLiteral("(the last tip stayed)");
    const QPoint at =
        tree.visualItemRect(item).topLeft() + QPoint(tree.header()->sectionViewportPosition(column) + 4, 4);
    QHelpEvent help(QEvent::ToolTip, at, tree.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(tree.viewport(), &help);
    if (!QToolTip::isVisible())
        return QString();
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    return shown.toPlainText();
}

// Journals a change as the windows do, finished with result; its entry id.
std::string journaled(JournalEntry entry, JournalResult result, const std::string &message = {}) {
    const vexora::zone::ChangeJournal journal(windowsJournalPath());
    std::string error;
    if (!journal.begin(entry, error) || !journal.finish(entry, result, message, error))
        qFatal("the journal cannot be written: %s", error.c_str());
    return entry.entry;
}

JournalEntry recordEntry(const std::string &action, const std::string &host, const std::string &group = {}) {
    JournalEntry entry = windowsJournalEntry(vexora::client_state().domain_id, action);
    entry.after = {true, "", host, "A", "默认", "192.0.2.9", "0", "600", true};
    entry.group = group;
    return entry;
}

} // namespace

class PreviewAndHistoryTest : public QObject {
    Q_OBJECT

    vexora::test::ScriptedServer server;
    RecordingDialogs dialogs;
    QTemporaryDir scratch;

    QTreeWidget &changesOf(QWidget &window) { return *window.findChild<QTreeWidget *>(QStringLiteral("变更列表")); }
    QTreeWidget &entriesOf(QWidget &window) { return *window.findChild<QTreeWidget *>(QStringLiteral("操作记录列表")); }
    void emptyJournal() {
        QFile::remove(QString::fromStdString(windowsJournalPath()));
        QFile::remove(QString::fromStdString(vexora::zone::older_journal_path(windowsJournalPath())));
    }

private slots:
    void initTestCase() {
        QVERIFY(scratch.isValid());
        startClient(server);
        openDomainState();
    }
    void cleanupTestCase() { stopClient(); }
    void init() {
        dialogs.reset();
        emptyJournal();
    }

    void modificationReadsOldToNewWhole() {
        auto window = preview(dialogs, "www 600 IN A 192.0.2.1\n"
                                       "mail 600 IN MX 20 mx.example.com.\n");
        window->show();
        QTreeWidget &changes = changesOf(*window);
        QCOMPARE(column(changes, 0), (QStringList{"修改", "修改"}));
        QStringList ttls = column(changes, 7), mxs = column(changes, 6);
        QVERIFY2(ttls.contains(QStringLiteral("1200 → 600")), qPrintable(ttls.join('|')));
        QVERIFY2(mxs.contains(QStringLiteral("10 → 20")), qPrintable(mxs.join('|')));
        QCOMPARE(cutColumns(changes), QStringList());
    }

    // A value longer than a column may be is cut, and its whole text is the cell's tool tip; a cell
    // shown whole has none.
    void aCutCellShowsItsTextAsATip() {
        const std::string value = "v=spf1 " + std::string(40, 'a') + " include:" + std::string(40, 'b') + " -all";
        auto window = preview(dialogs, "txt 600 IN TXT \"" + value + "\"\n");
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTreeWidget &changes = changesOf(*window);
        QTreeWidgetItem *row = changes.topLevelItem(0);
        QCOMPARE(row->text(0), QStringLiteral("新增"));
        QCOMPARE(cutColumns(changes), QStringList{"记录值"});
        QCOMPARE(tipOf(changes, row, 4), QString::fromStdString(value));
        QCOMPARE(tipOf(changes, row, 3), QString());
    }

    // Both windows can be made larger or smaller, their lists following; the next one opens at the
    // size the last was left at.
    void windowsAreResizedAndKeepTheirSize_data() {
        QTest::addColumn<bool>("history");
        QTest::newRow("preview") << false;
        QTest::newRow("history") << true;
    }
    void windowsAreResizedAndKeepTheirSize() {
        QFETCH(bool, history);
        const auto open = [&]() -> std::unique_ptr<QDialog> {
            if (history)
                return std::make_unique<HistoryWindow>(std::string());
            return preview(dialogs, "www 600 IN A 192.0.2.1\n");
        };
        const auto list = [&](QWidget &window) -> QTreeWidget & {
            return history ? entriesOf(window) : changesOf(window);
        };
        std::unique_ptr<QDialog> first = open();
        first->show();
        QVERIFY(QTest::qWaitForWindowExposed(first.get()));
        QCOMPARE(first->size(), QSize(622, 465));
        QVERIFY(first->minimumWidth() < 622 && first->maximumWidth() > 622);
        const int listWidth = list(*first).width();
        first->resize(700, 520);
        QTRY_COMPARE(list(*first).width(), listWidth + 700 - 622);
        first->close();
        first.reset();

        std::unique_ptr<QDialog> second = open();
        second->show();
        QVERIFY(QTest::qWaitForWindowExposed(second.get()));
        QCOMPARE(second->size(), QSize(700, 520));
        second->resize(622, 465); // as the other tests expect it
    }

    // An import's changes are rows under it, its time and texts whole; a change of its own is a
    // row of its own. A change of the group is not undone alone.
    void anImportsChangesAreGroupedUnderIt() {
        JournalEntry import = windowsJournalEntry(vexora::client_state().domain_id, "import");
        import.snapshot = "example.com-20270104-185910.zone";
        const std::string group = journaled(import, JournalResult::done, "成功 3 条，失败 0 条");
        for (const char *host : {"a", "b"})
            journaled(recordEntry("create", host, group), JournalResult::done, "添加记录成功");
        JournalEntry modified = recordEntry("modify", "c", group);
        modified.before = modified.after;
        modified.before.ttl = "1200";
        journaled(modified, JournalResult::done, "修改记录成功");
        journaled(recordEntry("create", "alone"), JournalResult::done, "添加记录成功");

        HistoryWindow window(std::string{});
        window.show();
        QTreeWidget &entries = entriesOf(window);
        QCOMPARE(column(entries, 2), (QStringList{"添加记录", "导入区域文件"}));
        QCOMPARE(column(entries, 4), (QStringList{"alone", ""}));
        QTreeWidgetItem *imported = entries.topLevelItem(1);
        QCOMPARE(imported->childCount(), 3);
        QCOMPARE(imported->child(0)->text(4) + imported->child(1)->text(4) + imported->child(2)->text(4),
                 QStringLiteral("cba"));
        // What a modification changed, in the column of that field.
        QCOMPARE(imported->child(0)->text(8), QStringLiteral("1200 → 600"));
        QCOMPARE(imported->child(0)->text(6), QStringLiteral("192.0.2.9"));
        QVERIFY(!entries.isExpanded(entries.indexFromItem(imported)));
        entries.expandItem(imported);
        QCOMPARE(cutColumns(entries), QStringList());

        auto *undo = window.findChild<QPushButton *>(QStringLiteral("按钮_撤销"));
        entries.setCurrentItem(imported->child(0));
        QVERIFY(!undo->isEnabled());
        entries.setCurrentItem(imported);
        QVERIFY(undo->isEnabled());
        QVERIFY(window.findChild<QPushButton *>(QStringLiteral("按钮_恢复快照"))->isEnabled());
    }

    // "取消" in the progress box of an import ends it before its next change: the history shows the
    // import as "已取消", the change made under it as done.
    void anImportStoppedByTheUserReadsCancelled() {
        server.script([](const vexora::test::RawRequest &request) {
            vexora::test::ScriptedReply answer;
            if (request.path == "/Record.List") {
                answer.body = record_list_reply(sampleRecords());
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                answer.body = code_reply("1", "<record><id>900</id></record>");
            }
            return answer;
        });
        const QString path = scratch.filePath(QStringLiteral("two.zone"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x 600 IN A 192.0.2.11\ny 600 IN A 192.0.2.12\n");
        file.close();

        DomainWindow window(dialogs);
        window.show();
        dialogs.files = {path};
        whenModal<ZonePreviewWindow>([](ZonePreviewWindow *shown) {
            whenModal<QProgressDialog>(
                [](QProgressDialog *box) { QTest::mouseClick(box->findChild<QPushButton *>(), Qt::LeftButton); });
            QTest::mouseClick(shown->findChild<QPushButton *>(QStringLiteral("按钮_应用")), Qt::LeftButton);
        });
        popupItems([&] { window.showRecordMenu(); }, QStringLiteral("导入区域文件…"));
        QVERIFY2(dialogs.informed().value(0).startsWith(QStringLiteral("成功 1 条，失败 0 条，未执行 1 条")),
                 qPrintable(dialogs.informed().join('|')));

        HistoryWindow history(vexora::client_state().domain_id);
        QTreeWidget &entries = entriesOf(history);
        QCOMPARE(entries.topLevelItemCount(), 1);
        QTreeWidgetItem *imported = entries.topLevelItem(0);
        QCOMPARE(imported->text(2), QStringLiteral("导入区域文件"));
        QCOMPARE(imported->text(1), QStringLiteral("已取消"));
        QCOMPARE(imported->childCount(), 1);
        QCOMPARE(imported->child(0)->text(1), QStringLiteral("完成"));
    }
};

QTEST_MAIN(PreviewAndHistoryTest)
#include "preview_and_history_test.moc"
