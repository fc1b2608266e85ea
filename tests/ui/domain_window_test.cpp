// DomainWindow against a scripted HTTPS server: caption, first fill, the record menu and its flows.

#include "environment_setting.h"
#include "recording_dialogs.h"
#include "ui/domain_window.h"
#include "ui/find_bar.h"
#include "ui/record_dialogs.h"
#include "ui/tree_list_view.h"
#include "ui_fixture.h"
#include "zone/change_journal.h"

#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <memory>

using namespace uitest;
using vexora::client_state;
using vexora::test::ScriptedServer;

namespace {
// The ids of the sample records in the order the window lists them, which is not sorted by id.
// Tests use a row number as the index here: row 1 is record 103.
const QStringList shown_order{QStringLiteral("101"), QStringLiteral("103"), QStringLiteral("102")};
}

// Qt Test runs the private slots in turn on this one object, with init() before and cleanup()
// after each test and each data row. The server and the recorded dialogs therefore live through
// all tests and have to be brought back to a known state in init(), while the window is made anew
// by each test that opens it.
class DomainWindowTest : public QObject {
    Q_OBJECT

    ScriptedServer server;
    // Declared before the window that is built on it, so that it is destroyed after the window.
    RecordingDialogs dialogs;
    std::unique_ptr<DomainWindow> window;
    RecordService service;

    // Finds the list by its object name, so the name here and the one the window gives it have to
    // agree. It looks afresh at each call because the window may have been replaced.
    QTreeWidget *list() { return window->findChild<QTreeWidget *>(QStringLiteral("记录列表")); }
    // The first fill is complete when this returns: the tests look at rows and requests right
    // after it, without waiting.
    void open() {
        window = std::make_unique<DomainWindow>(dialogs);
        window->show();
    }
    // Opened on the three records; requests and boxes so far forgotten.
    void openWithRecords() {
        // A failing QCOMPARE in here leaves only this helper, not the test that called it, so the
        // test goes on with whatever the window shows.
        open();
        QCOMPARE(column(*list(), 0), shown_order);
        server.clear_requests();
        dialogs.shown.clear();
    }
    // Selects the row, or none for -1, and returns the texts of the menu. showRecordMenu() doesn't
    // return until the menu is closed, so it is passed as a function for popupItems() to run.
    QStringList menuFor(int row) {
        selectRow(*list(), row);
        return popupItems([this] { window->showRecordMenu(); });
    }

private slots:
    // The order matters: the client has to be started before a domain can be opened in it, and the
    // requests are cleared last, so that a test counts only those its own window causes.
    void init() {
        startClient(server);
        openDomainState();
        service.serve(server);
        server.clear_requests();
        dialogs.reset();
    }
    void cleanup() {
        // The window goes first, while the client state it works on is still set up. Qt Test calls
        // cleanup() after a failed test too.
        window.reset();
        stopClient();
    }

    // Opening costs exactly one request, for the records of the domain opened in init().
    void captionAndFirstFill() {
        open();
        QCOMPARE(window->windowTitle(), QStringLiteral("Vexora 客户端  -  example.com"));
        QCOMPARE(paths(server), QStringList{QStringLiteral("/Record.List")});
        QCOMPARE(lastFields(server).value(QStringLiteral("domain_id")), QStringLiteral("11"));
        QCOMPARE(column(*list(), 0), shown_order);
        // All eight columns of the MX record, which is shown third; the last one is the status.
        // The row above it is the disabled record, which later tests rely on.
        QStringList mxRow;
        for (int c = 0; c < 8; ++c)
            mxRow << list()->topLevelItem(2)->text(c);
        QCOMPARE(mxRow, (QStringList{"102", "默认", "mail", "mx.example.com.", "MX", "10", "300", "正常"}));
        QCOMPARE(list()->topLevelItem(1)->text(7), QStringLiteral("禁用"));
        QVERIFY(dialogs.shown.empty());

        // Closed before the name is cleared, so the caption checked next comes from a window that
        // never knew a name. The separator stays, with nothing after it.
        window.reset();
        client_state().domain_name.clear();
        open();
        QCOMPARE(window->windowTitle(), QStringLiteral("Vexora 客户端  -  "));
    }

    void failedFirstFillKeepsTheWindowOpen() {
        // Replaces the script set in init(), so the very first list request is refused.
        server.reply_body(code_reply("6"));
        open();
        QCOMPARE(dialogs.informed(), QStringList{QStringLiteral("获取记录列表失败")});
        QVERIFY(window->isVisible());
        QCOMPARE(list()->topLevelItemCount(), 0);
        // A refused first fill also clears the stored account. After a change with an unknown end
        // it must not, see afterAnUnknownEndARefusedListIsQuiet().
        QVERIFY(client_state().account.empty());
    }

    // The status item shows what a click would do, not what the record is: the enabled row 0
    // offers "禁用", the disabled row 1 offers "启用".
    void menuOffersWhatFitsTheRow() {
        openWithRecords();
        QCOMPARE(menuFor(-1), withZoneItems({QStringLiteral("添加记录")}));
        QCOMPARE(menuFor(0),
                 withZoneItems({QStringLiteral("修改记录"), QStringLiteral("删除记录"), QStringLiteral("禁用")}));
        QCOMPARE(menuFor(1),
                 withZoneItems({QStringLiteral("修改记录"), QStringLiteral("删除记录"), QStringLiteral("启用")}));
        // A click on an empty part of the list leaves no row selected.
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, QPoint(20, list()->viewport()->height() - 5));
        // The click lands 5 pixels above the lower edge of the view, below the last of the three
        // rows.
        QCOMPARE(window->recordList().selectedRow(), -1);
        QCOMPARE(server.request_count(), size_t(0));
    }

    // "informed" lists the boxes in the order they appear. With a failing refresh there are two:
    // the change is still reported as done, then the list as failed.
    void statusChange_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("failRefresh");
        QTest::addColumn<QStringList>("informed");
        QTest::addColumn<QString>("status");
        const QString ok = QStringLiteral("设置状态成功");
        QTest::newRow("disable") << 0 << QStringLiteral("禁用") << "1" << false << QStringList{ok} << "disable";
        QTest::newRow("enable") << 1 << QStringLiteral("启用") << "1" << false << QStringList{ok} << "enable";
        QTest::newRow("record missing") << 0 << QStringLiteral("禁用") << "7" << false
                                        << QStringList{QStringLiteral("记录不存在")} << "disable";
        QTest::newRow("refresh fails") << 0 << QStringLiteral("禁用") << "1" << true
                                       << QStringList{ok, QStringLiteral("获取记录列表失败")} << "disable";
    }
    void statusChange() {
        QFETCH(int, row);
        QFETCH(QString, item);
        QFETCH(QString, code);
        QFETCH(bool, failRefresh);
        QFETCH(QStringList, informed);
        QFETCH(QString, status);
        openWithRecords();
        // Both replies are set after the window has opened. Were refreshFails set earlier, the
        // first fill would fail too and there would be no row to select.
        service.changeReply = code_reply(code.toStdString());
        service.refreshFails = failRefresh;
        selectRow(*list(), row);
        popupItems([this] { window->showRecordMenu(); }, item);
        QCOMPARE(dialogs.informed(), informed);
        const auto requests = server.requests();
        // Guards the access to requests[0] below.
        QVERIFY(!requests.empty());
        QCOMPARE(QString::fromStdString(requests[0].path), QStringLiteral("/Record.Status"));
        const auto sent = formFields(requests[0].body);
        QCOMPARE(sent.value("domain_id"), QStringLiteral("11"));
        QCOMPARE(sent.value("record_id"), shown_order[row]);
        QCOMPARE(sent.value("status"), status);
        // Only a change that succeeded is followed by a new list. A refused one stops after its
        // single request.
        const bool refreshed = code == "1";
        QCOMPARE(requests.size(), size_t(refreshed ? 2 : 1));
        // A failed refresh leaves the list empty rather than showing rows that may be out of date;
        // after a refused change the three rows stay.
        QCOMPARE(list()->topLevelItemCount(), failRefresh ? 0 : 3);
    }

    // The entry is in the journal, unfinished, while the request is on its way, and finished with
    // its result after; the password is nowhere in it.
    void journalEntryBegunBeforeAndFinishedAfter_data() {
        QTest::addColumn<QString>("code"); // empty: the request goes out and no reply comes
        // The enum travels as an int, so the data table needs no meta type for it.
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("done") << "1" << int(vexora::zone::JournalResult::done) << QStringLiteral("设置状态成功");
        QTest::newRow("refused") << "7" << int(vexora::zone::JournalResult::failed) << QStringLiteral("记录不存在");
        QTest::newRow("no reply") << "" << int(vexora::zone::JournalResult::unknown) << QString();
    }
    void journalEntryBegunBeforeAndFinishedAfter() {
        QFETCH(QString, code);
        QFETCH(int, result);
        QFETCH(QString, message);
        QTemporaryDir data;
        // Set before the window opens and before the path is worked out, so that both use the
        // temporary folder and the journal starts empty.
        vexora::test::set_environment(vexora::test::data_home_variable(), data.path().toStdString());
        const std::string path = vexora::zone::journal_path(vexora::zone::data_folder());
        openWithRecords();
        std::vector<vexora::zone::JournalEntry> seenWhileSent;
        server.script([&](const vexora::test::RawRequest &request) {
            vexora::test::ScriptedReply answer;
            // The list is answered as usual, so only the change reaches the other branch, and the
            // refresh after it can't overwrite what was seen.
            if (request.path == "/Record.List") {
                answer.body = record_list_reply(sampleRecords());
            } else {
                // The request has arrived and its answer isn't made yet, which is exactly the
                // moment at which the entry must already be on disk.
                seenWhileSent = vexora::zone::read_journal(path).entries;
                if (code.isEmpty())
                    answer.fault = vexora::test::ScriptedReply::Fault::close_without_reply;
                else
                    answer.body = code_reply(code.toStdString());
            }
            return answer;
        });
        selectRow(*list(), 0);
        popupItems([this] { window->showRecordMenu(); }, QStringLiteral("禁用"));
        // Cleared ahead of the checks, because a failing QCOMPARE returns at once and would leave
        // the variable set for the tests that follow. The path is already held in a variable.
        vexora::test::clear_environment(vexora::test::data_home_variable());

        // Exactly one change request was seen; this also guards the index on the next line.
        QCOMPARE(seenWhileSent.size(), size_t(1));
        QCOMPARE(seenWhileSent[0].result, vexora::zone::JournalResult::unfinished);
        const std::vector<vexora::zone::JournalEntry> entries = vexora::zone::read_journal(path).entries;
        // Still one entry: finishing it updates what the reader reports for it and doesn't add a
        // second.
        QCOMPARE(entries.size(), size_t(1));
        const vexora::zone::JournalEntry &entry = entries[0];
        QCOMPARE(int(entry.result), result);
        // The "no reply" row gives no message, so only its result is checked.
        if (!message.isEmpty())
            QCOMPARE(QString::fromStdString(entry.message), message);
        QCOMPARE(QString::fromStdString(entry.action), QStringLiteral("disable"));
        QCOMPARE(QString::fromStdString(entry.program), QStringLiteral("vexora-client"));
        // The account is stored as a fingerprint, not as the address itself.
        QCOMPARE(entry.account, vexora::zone::account_fingerprint("user@example.com"));
        QCOMPARE(QString::fromStdString(entry.domain), QStringLiteral("example.com"));
        QCOMPARE(QString::fromStdString(entry.before.id), QStringLiteral("101"));
        QCOMPARE(QString::fromStdString(entry.before.value), QStringLiteral("192.0.2.1"));
        QVERIFY(entry.before.enabled && !entry.after.enabled);
        // Searches the raw file rather than the parsed entries, so text in places the reader
        // doesn't report would be found as well.
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("secret"));
    }

    // The records' list reads as stated: a reply whole by its length whose root element never
    // closes lists the records in it.
    void openingListsWhatCameAsStated() {
        const std::string whole = record_list_reply(sampleRecords());
        // Cuts at the last closing tag, which is the root's, so each record before it stays
        // complete.
        server.script([cut = whole.substr(0, whole.rfind("</"))](const vexora::test::RawRequest &) {
            vexora::test::ScriptedReply answer;
            answer.body = cut;
            return answer;
        });
        open();
        QCOMPARE(column(*list(), 0), shown_order);
        QVERIFY(dialogs.shown.empty());
    }

    // A change whose end is unknown, then a list that is refused: one box, the credentials kept.
    void afterAnUnknownEndARefusedListIsQuiet() {
        openWithRecords();
        // The change gets no reply and the list that follows gets a refusal, so both failures come
        // from one click.
        server.script([](const vexora::test::RawRequest &request) {
            vexora::test::ScriptedReply answer;
            if (request.path == "/Record.List")
                answer.body = code_reply("-1");
            else
                answer.fault = vexora::test::ScriptedReply::Fault::close_without_reply;
            return answer;
        });
        selectRow(*list(), 0);
        popupItems([this] { window->showRecordMenu(); }, QStringLiteral("禁用"));
        QCOMPARE(dialogs.informed(), QStringList{QStringLiteral("连接服务器失败")});
        // The change and then the list: the window asks for the records even when it can't know
        // whether the change was made.
        QCOMPARE(server.request_count(), size_t(2));
        QVERIFY(!client_state().account.empty() && !client_state().password.empty());
    }

    void deleteAsksWithTypeAndHost() {
        openWithRecords();
        service.changeReply = code_reply("1");
        // Used in turn: the first question is answered with no, the second with yes.
        dialogs.answers = {false, true};
        selectRow(*list(), 2);
        popupItems([this] { window->showRecordMenu(); }, QStringLiteral("删除记录"));
        QCOMPARE(dialogs.shown.at(0).text, QStringLiteral("您确定删除 MX 记录 mail 吗?"));
        QCOMPARE(server.request_count(), size_t(0));

        // The row is still selected after the refusal, and the key takes the same way as the menu
        // item, question included.
        QTest::keyClick(list(), Qt::Key_Delete);
        QCOMPARE(dialogs.shown.at(1).kind, ShownBox::Kind::question);
        QCOMPARE(dialogs.informed(), QStringList{QStringLiteral("删除记录成功")});
        QCOMPARE(paths(server), (QStringList{QStringLiteral("/Record.Remove"), QStringLiteral("/Record.List")}));
        QCOMPARE(formFields(server.requests()[0].body).value("record_id"), QStringLiteral("102"));
    }

    // Sorting by the header is a view of the moment: one click sorts ascending, the next
    // descending, and a reload goes back to the stated order instead of keeping the sort.
    void headerSortThenRebuildShowsTheStatedOrder() {
        openWithRecords();
        QHeaderView *header = list()->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionPosition(0) + 10, header->height() / 2));
        QCOMPARE(column(*list(), 0), (QStringList{"101", "102", "103"}));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionPosition(0) + 10, header->height() / 2));
        QCOMPARE(column(*list(), 0), (QStringList{"103", "102", "101"}));
        QTest::keyClick(window.get(), Qt::Key_F5);
        QCOMPARE(paths(server), QStringList{QStringLiteral("/Record.List")});
        QCOMPARE(column(*list(), 0), shown_order);
    }

    // A dialog normally closes on Escape. The key is sent once to the list and once to the window
    // itself, so neither way may close it.
    void escapeLeavesTheWindowOpen() {
        openWithRecords();
        QTest::keyClick(list(), Qt::Key_Escape);
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QVERIFY(window->isVisible());
        QCOMPARE(window->result(), 0);
    }

    void ctrlCCopiesTheSelectedRow() {
        openWithRecords();
        selectRow(*list(), 1);
        QTest::keyClick(list(), Qt::Key_C, Qt::ControlModifier);
        // The eight columns in the order shown, separated by tabs, with no line break after a
        // single row.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("103\t电信\twww\texample.com.\tCNAME\t0\t600\t禁用"));
        // Several rows: one line each, in the order shown.
        list()->topLevelItem(0)->setSelected(true);
        // Row 1 was selected before row 0, yet 101 comes first: lines follow the position in the
        // list, not the order of selection.
        QTest::keyClick(list(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text().split(QLatin1Char('\n')).size(), 2);
        QVERIFY(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("101\t默认\t@\t")));
    }

    // What the dialogs act on is noted in client_state() when they open. It must stay the same
    // whatever happens in the list behind them, which remains usable because the dialogs aren't
    // modal.
    void dialogsActOnTheRowTheyOpenedOn() {
        openWithRecords();
        list()->clearSelection();
        popupItems([this] { window->showRecordMenu(); }, QStringLiteral("添加记录"));
        QVERIFY(window->addDialog() && window->addDialog()->isVisible());
        QCOMPARE(client_state().add_domain_id, std::string("11"));

        selectRow(*list(), 2);
        popupItems([this] { window->showRecordMenu(); }, QStringLiteral("修改记录"));
        QVERIFY(window->modifyDialog() && window->modifyDialog()->isVisible());
        QCOMPARE(window->modifyDialog()->parentWidget(), window.get());
        QVERIFY(!window->modifyDialog()->isModal());
        QCOMPARE(client_state().modify_record_id, std::string("102"));
        // The row is kept beside the id, and both have to survive the refresh below.
        QCOMPARE(client_state().modify_row, 2);
        QCOMPARE(client_state().modify_domain_id, std::string("11"));

        // Deleting another row and refreshing while the dialog is open changes nothing it acts on.
        service.changeReply = code_reply("1");
        // Row 0 lies above the record being edited, so a position worked out again after the
        // deletion could have moved.
        selectRow(*list(), 0);
        popupItems([this] { window->showRecordMenu(); }, QStringLiteral("删除记录"));
        QCOMPARE(client_state().modify_record_id, std::string("102"));
        QCOMPARE(client_state().modify_row, 2);

        // A double click while it is open brings the open one forward, still on its record.
        ModifyRecordDialog *open = window->modifyDialog();
        const QRect row = list()->visualItemRect(list()->topLevelItem(1));
        // Goes to row 1, record 103, so a dialog that followed the click would show up as a
        // changed modify_record_id.
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, row.center());
        QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, row.center());
        QCOMPARE(window->modifyDialog(), open);
        QCOMPARE(client_state().modify_record_id, std::string("102"));
        // Also finds a second dialog that modifyDialog() no longer points to.
        QCOMPARE(window->findChildren<ModifyRecordDialog *>().size(), 1);
    }

    // Enter is the double click: "修改记录" on the selected row, or on the focused one when none is
    // selected yet; without either, nothing.
    void enterOnARowModifiesIt() {
        openWithRecords();
        list()->clearSelection();
        // Clearing the selection leaves the focused row in place, so that has to be cleared
        // separately to get a list with neither.
        list()->selectionModel()->clearCurrentIndex();
        QTest::keyClick(list(), Qt::Key_Return);
        QVERIFY(!window->modifyDialog());
        // NoUpdate moves the focus to row 2 without selecting it, as the next line confirms.
        list()->selectionModel()->setCurrentIndex(list()->model()->index(2, 0), QItemSelectionModel::NoUpdate);
        QVERIFY(list()->selectedItems().isEmpty());
        // Qt reports the Enter of the number pad as a key of its own, so both it and Return are
        // tried in this test.
        QTest::keyClick(list(), Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(window->modifyDialog() && window->modifyDialog()->isVisible());
        QCOMPARE(client_state().modify_record_id, std::string("102"));
        // Acting on the focused row also selects it.
        QCOMPARE(list()->selectedItems(), QList<QTreeWidgetItem *>{list()->topLevelItem(2)});

        window->modifyDialog()->reject();
        // The dialog isn't gone at once after reject(), so this lets events run until
        // modifyDialog() is empty. Going on earlier would meet the old dialog, still on record
        // 102.
        QTRY_VERIFY(!window->modifyDialog());
        selectRow(*list(), 1);
        QTest::keyClick(list(), Qt::Key_Return);
        QVERIFY(window->modifyDialog() && window->modifyDialog()->isVisible());
        QCOMPARE(client_state().modify_record_id, std::string("103"));
        QCOMPARE(server.request_count(), size_t(0));
    }

    // The items of the list's keys do what their keys do.
    void listKeyItems() {
        openWithRecords();
        selectRow(*list(), 1);
        popupItems([this] { window->showRecordMenu(); }, QStringLiteral("复制"));
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("103\t电信\twww\texample.com.\tCNAME\t0\t600\t禁用"));
        popupItems([this] { window->showRecordMenu(); }, QStringLiteral("全选"));
        QCOMPARE(list()->selectedItems().size(), 3);
        popupItems([this] { window->showRecordMenu(); }, QStringLiteral("查找…"));
        QVERIFY(window->findBar().isVisible());
        // Copying, selecting all and opening the find bar work on the rows already there; only the
        // refresh below sends a request.
        QCOMPARE(server.request_count(), size_t(0));
        popupItems([this] { window->showRecordMenu(); }, QStringLiteral("刷新"));
        QCOMPARE(paths(server), QStringList{QStringLiteral("/Record.List")});
    }

    // "撤销" is there whatever is selected; with nothing to undo it is disabled and says why.
    void undoItemSaysWhyItIsDisabled() {
        QTemporaryDir data;
        // An empty data folder means an empty journal, and so nothing to undo when the menu first
        // opens.
        vexora::test::set_environment(vexora::test::data_home_variable(), data.path().toStdString());
        openWithRecords();
        QAction *undo = nullptr;
        // The pointer found here is used again after the menu has been shown several times: the
        // menu keeps its action and updates it.
        for (QAction *action : window->recordMenu().actions())
            if (action->text() == QStringLiteral("撤销"))
                undo = action;
        QVERIFY(undo);
        // The reason under the pointer, as the user hovers the item.
        QString shownTip;
        // showRecordMenu() blocks while the menu is open, so the hovering has to come from a timer
        // started beforehand. It fires every 10 ms until a popup is there, then stops itself and
        // runs the rest once.
        QTimer hover;
        hover.setInterval(10);
        connect(&hover, &QTimer::timeout, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            hover.stop();
            const QPoint at = menu->actionGeometry(undo).center();
            // A help event is what Qt sends when the pointer rests on something. It is aimed at
            // the middle of the item, so that the menu finds this action under it.
            QHelpEvent help(QEvent::ToolTip, at, menu->mapToGlobal(at));
            QApplication::sendEvent(menu, &help);
            shownTip = QToolTip::text();
            // Without this showRecordMenu() would never return and the test would hang.
            menu->close();
        });
        hover.start();
        window->showRecordMenu();
        QVERIFY(!undo->isEnabled());
        QCOMPARE(shownTip, QStringLiteral("没有可以撤销的操作"));

        service.changeReply = code_reply("1");
        selectRow(*list(), 0);
        popupItems([this] { window->showRecordMenu(); }, QStringLiteral("禁用"));
        // Opened once more with nothing chosen, so that the item is brought up to date after the
        // change before it is checked.
        popupItems([this] { window->showRecordMenu(); });
        vexora::test::clear_environment(vexora::test::data_home_variable());
        QVERIFY(undo->isEnabled());
        QVERIFY(undo->toolTip() != QStringLiteral("没有可以撤销的操作"));
    }
};

// Supplies main() with the application object that widgets need, and runs the tests of the class.
QTEST_MAIN(DomainWindowTest)
#include "domain_window_test.moc"
