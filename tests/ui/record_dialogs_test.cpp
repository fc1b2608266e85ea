// AddRecordDialog and ModifyRecordDialog over a DomainWindow, against a scripted HTTPS server.

#include "api/record_choices.h"
#include "recording_dialogs.h"
#include "ui/domain_window.h"
#include "ui/exchange_runner.h"
#include "ui/picture_button.h"
#include "ui/record_dialogs.h"
#include "ui/tree_list_view.h"
#include "ui_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <memory>

using namespace uitest;
using vexora::client_state;
using vexora::test::ScriptedServer;

// Drives the add and modify dialogs through the real window's menu and keys, and checks three
// things: what the user sees, which requests reach the scripted server, and whether the dialog
// survives. Each test gets a new window and an empty request log, so request indexes count from
// the test's own first action. A typical test opens a dialog, edits fields found by object name,
// presses OK through confirm(), then compares the recorded boxes and form fields. Dialogs are held
// in QPointer where a test expects deletion, because closing one frees it through a deferred
// delete that confirm() or the test itself flushes.
class RecordDialogsTest : public QObject {
    Q_OBJECT

    ScriptedServer server;
    RecordingDialogs dialogs;
    // Declared after the recorder it is built on, so it is also destroyed before it.
    std::unique_ptr<DomainWindow> window;
    // Tests set changeReply to choose the answer to a create or modify, and refreshFails to make
    // the list fetch that follows go wrong.
    RecordService service;

    // Both the object name and the widget class must match, otherwise findChild returns null, and
    // callers here use the result without checking it.
    template <class T> T *control(QWidget *dialog, const char *name) {
        return dialog->findChild<T *>(QString::fromUtf8(name));
    }
    QTreeWidget *list() { return window->findChild<QTreeWidget *>(QStringLiteral("记录列表")); }
    // Goes through the context menu like a user and returns whatever add dialog the window then
    // holds, which may be one that was already open. The selection is cleared first so that a row
    // left over from openModify() plays no part.
    QWidget *openAdd() {
        list()->clearSelection();
        popupItems([this] { window->showRecordMenu(); }, QStringLiteral("添加记录"));
        return window->addDialog();
    }
    // The row is the position in the displayed list, not a record id. The fixture's rows read 101,
    // 103, 102, so row 2 opens record 102 and row 0 opens record 101.
    QWidget *openModify(int row) {
        selectRow(*list(), row);
        popupItems([this] { window->showRecordMenu(); }, QStringLiteral("修改记录"));
        return window->modifyDialog();
    }
    void chooseType(QWidget *dialog, int index) {
        auto *type = control<QComboBox>(dialog, "组合框_记录类型");
        type->setCurrentIndex(index);
        // Qt emits activated only for a choice made by the user, so setCurrentIndex alone would
        // not look like one. Emitting it by hand also covers an index that is already current,
        // where setCurrentIndex signals nothing.
        emit type->activated(index);
    }
    // OK (a click, or Enter), with the dialog's visibility seen while the request runs and at
    // each box.
    QList<bool> confirm(QWidget *dialog, bool byEnter = false) {
        QList<bool> visible;
        // The dialog may be deleted while the samples are still being taken; the guard then turns
        // null and the sample counts as not visible.
        QPointer<QWidget> guard(dialog);
        QTimer sample;
        sample.setInterval(5);
        // These samples depend on events being processed while the click or key press is still
        // being handled. Ticks outside a running exchange are dropped, since the dialog is rightly
        // visible then.
        connect(&sample, &QTimer::timeout, [&] {
            if (exchangeRunning())
                visible << (guard && guard->isVisible());
        });
        sample.start();
        // Adds one entry per box, so the result is not empty once a box has appeared, even if the
        // exchange ended before the first 5 ms tick.
        dialogs.onShow = [&](const ShownBox &) { visible << (guard && guard->isVisible()); };
        if (byEnter)
            QTest::keyClick(control<QLineEdit>(dialog, "编辑框_记录值"), Qt::Key_Return);
        else
            QTest::mouseClick(control<PictureButton>(dialog, "按钮_确定"), Qt::LeftButton);
        // The callback refers to locals of this function and must not outlive it; a later box
        // would otherwise write into a list that is gone.
        dialogs.onShow = {};
        // Deferred deletes wait for an event loop that the test function does not return to, so
        // they are run here. Callers can then test their QPointer for null straight away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return visible;
    }
    using Fields = QMap<QString, QString>;
    // The fields of a request body that expected names, for one comparison.
    static Fields sentFields(const std::string &body, const Fields &expected) {
        const Fields sent = formFields(body);
        Fields picked;
        for (auto it = expected.begin(); it != expected.end(); ++it)
            picked.insert(it.key(), sent.value(it.key(), QStringLiteral("(not sent)")));
        return picked;
    }
    QStringList fieldTexts(QWidget *dialog) {
        QStringList texts;
        for (const char *name : {"编辑框_主机名", "编辑框_记录值", "编辑框_MX优先级", "编辑框_TTL"})
            texts << control<QLineEdit>(dialog, name)->text();
        for (const char *name : {"组合框_线路", "组合框_记录类型"})
            texts << control<QComboBox>(dialog, name)->currentText();
        return texts;
    }

private slots:
    // Runs before each test and each data row. Setting up the domain state again matters because
    // add() overwrites the shared domain_id with 99, while later tests expect 11 to be sent.
    void init() {
        startClient(server);
        openDomainState();
        service.serve(server);
        dialogs.reset();
        window = std::make_unique<DomainWindow>(dialogs);
        window->show();
        // Drops whatever was requested during setup, so that a count of 0 or an index of 0 refers
        // to the test alone.
        server.clear_requests();
    }
    void cleanup() {
        // The window goes first, while the client it works with is still running.
        window.reset();
        stopClient();
    }

    void addDialogDefaults() {
        QWidget *dialog = openAdd();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("添加记录"));
        QCOMPARE(control<QLineEdit>(dialog, "编辑框_TTL")->text(), QStringLiteral("600"));
        QCOMPARE(control<QLineEdit>(dialog, "编辑框_MX优先级")->text(), QStringLiteral("0"));
        QCOMPARE(control<QLineEdit>(dialog, "编辑框_主机名")->text(), QString());
        QCOMPARE(control<QLineEdit>(dialog, "编辑框_记录值")->text(), QString());
        // The defaults come from the dialog itself; opening it asks the server for nothing.
        QCOMPARE(server.request_count(), size_t(0));
    }

    void typeChoiceSetsTheMxBox_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("mx");
        for (int i = 0; i < int(vexora::record_types.size()); ++i)
            QTest::newRow(vexora::record_types[i].data()) << i << QString(vexora::record_types[i] == "MX" ? "1" : "0");
    }
    void typeChoiceSetsTheMxBox() {
        QFETCH(int, index);
        QFETCH(QString, mx);
        // Both dialogs are open before the loop body first runs, so the add dialog is exercised
        // with the modify dialog present.
        for (QWidget *dialog : {openAdd(), openModify(2)}) {
            // 25 is neither of the expected values, so a 0 or 1 found afterwards must have been
            // written by the type choice.
            control<QLineEdit>(dialog, "编辑框_MX优先级")->setText(QStringLiteral("25"));
            chooseType(dialog, index);
            QCOMPARE(control<QLineEdit>(dialog, "编辑框_MX优先级")->text(), mx);
        }
    }

    void add_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("failRefresh");
        QTest::addColumn<QStringList>("informed");
        // The list fetched again and the dialog closed: after a success, and after an outcome nobody
        // knows (sent again, the record could be created twice).
        QTest::addColumn<bool>("changed");
        const QString ok = QStringLiteral("添加记录成功");
        QTest::newRow("success") << "1" << false << QStringList{ok} << true;
        QTest::newRow("wrong value") << "9" << false << QStringList{QStringLiteral("记录值错误")} << false;
        // A reply with an empty body is the stated failure: the service answered, so the record was
        // not added as far as anyone can tell, and the dialog comes back.
        QTest::newRow("empty reply") << "" << false << QStringList{QStringLiteral("连接服务器失败")} << false;
        QTest::newRow("refresh fails") << "1" << true << QStringList{ok, QStringLiteral("获取记录列表失败")} << true;
    }
    void add() {
        QFETCH(QString, code);
        QFETCH(bool, failRefresh);
        QFETCH(QStringList, informed);
        QFETCH(bool, changed);
        // An empty code stands for a reply with no body at all, not for a reply carrying an empty
        // code.
        service.changeReply = code.isEmpty() ? std::string() : code_reply(code.toStdString());
        service.refreshFails = failRefresh;
        QPointer<QWidget> dialog = openAdd();
        client_state().domain_id = "99"; // the dialog works from its own copy
        control<QLineEdit>(dialog, "编辑框_主机名")->setText(QStringLiteral("mail"));
        control<QComboBox>(dialog, "组合框_线路")->setCurrentIndex(1);
        control<QLineEdit>(dialog, "编辑框_记录值")->setText(QStringLiteral("mx.example.org."));
        chooseType(dialog, 2);
        // Typing continues after the default 600: the x is dropped and the 5 is appended, which
        // gives the 6005 expected below.
        QTest::keyClicks(control<QLineEdit>(dialog, "编辑框_TTL"), QStringLiteral("x5"));
        const QStringList typed = fieldTexts(dialog);
        const QList<bool> visible = confirm(dialog);
        // The dialog must be hidden throughout the request and at each box. The check for an empty
        // list keeps the test from passing when nothing was sampled.
        QVERIFY(!visible.isEmpty() && !visible.contains(true));
        QCOMPARE(dialogs.informed(), informed);
        if (code.isEmpty())
            QCOMPARE(dialogs.shown[0].informative, QStringLiteral("服务器的回复是空的（HTTP 状态 200）"));
        // A refusal brings the dialog back with everything as typed.
        if (changed) {
            QVERIFY(!dialog);
        } else {
            QVERIFY(dialog && dialog->isVisible());
            QCOMPARE(fieldTexts(dialog), typed);
        }
        const auto requests = server.requests();
        QVERIFY(!requests.empty());
        QCOMPARE(QString::fromStdString(requests[0].path), QStringLiteral("/Record.Create"));
        // The letter typed into the TTL box is refused by the box.
        const Fields expected{{"domain_id", "11"},     {"sub_domain", "mail"},       {"record_type", "MX"},
                              {"record_line", "电信"}, {"value", "mx.example.org."}, {"mx", "1"},
                              {"ttl", "6005"}};
        QCOMPARE(sentFields(requests[0].body, expected), expected);
        // A changed outcome means the create followed by a list fetch. The fetch is counted even
        // in the row where it fails, because it was still sent.
        QCOMPARE(paths(server).size(), changed ? 2 : 1);
        if (changed)
            QCOMPARE(formFields(requests[1].body).value("domain_id"), QStringLiteral("11"));
        // A failed refresh leaves the list empty rather than showing the old rows. In the refused
        // cases no fetch happens and the three rows from setup remain.
        QCOMPARE(list()->topLevelItemCount(), failRefresh ? 0 : 3);
    }

    void modifyPrefillsFromTheRowAndSendsItBack() {
        QPointer<QWidget> dialog = openModify(2); // 102: mail, MX 10, TTL 300
        QCOMPARE(dialog->windowTitle(), QStringLiteral("修改记录"));
        QCOMPARE(control<QLineEdit>(dialog, "编辑框_主机名")->text(), QStringLiteral("mail"));
        QCOMPARE(control<QComboBox>(dialog, "组合框_线路")->currentText(), QStringLiteral("默认"));
        QCOMPARE(control<QLineEdit>(dialog, "编辑框_记录值")->text(), QStringLiteral("mx.example.com."));
        QCOMPARE(control<QComboBox>(dialog, "组合框_记录类型")->currentText(), QStringLiteral("MX"));
        QCOMPARE(control<QLineEdit>(dialog, "编辑框_MX优先级")->text(), QStringLiteral("10"));
        QCOMPARE(control<QLineEdit>(dialog, "编辑框_TTL")->text(), QStringLiteral("300"));

        service.changeReply = code_reply("1");
        // Confirms with Enter in the value box instead of a click, so this path to OK is covered
        // too.
        const QList<bool> visible = confirm(dialog, true);
        QVERIFY(!dialog);
        QVERIFY(!visible.contains(true));
        QCOMPARE(dialogs.informed(), QStringList{QStringLiteral("修改记录成功")});
        QCOMPARE(paths(server), (QStringList{QStringLiteral("/Record.Modify"), QStringLiteral("/Record.List")}));
        const Fields expected{{"domain_id", "11"},   {"record_id", "102"},    {"sub_domain", "mail"},
                              {"record_type", "MX"}, {"record_line", "默认"}, {"value", "mx.example.com."},
                              {"mx", "10"},          {"ttl", "300"}};
        // No field was edited, so this shows that the stored values, including MX 10 and TTL 300,
        // survive the trip through the dialog unchanged.
        QCOMPARE(sentFields(server.requests()[0].body, expected), expected);
    }

    void modifyRefusedComesBackAsTyped() {
        service.changeReply = code_reply("11");
        QPointer<QWidget> dialog = openModify(0);
        control<QLineEdit>(dialog, "编辑框_TTL")->setText(QStringLiteral("1"));
        confirm(dialog);
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(control<QLineEdit>(dialog, "编辑框_TTL")->text(), QStringLiteral("1"));
        QCOMPARE(dialogs.informed(), QStringList{QStringLiteral("TTL 必须大于 1")});
        // The TTL of 1 did reach the server, so the message comes from its code 11 and not from a
        // check in the dialog. A refusal triggers no list fetch.
        QCOMPARE(paths(server), QStringList{QStringLiteral("/Record.Modify")});

        // Mended and sent again from the same dialog: a success ends it.
        service.changeReply = code_reply("1");
        control<QLineEdit>(dialog, "编辑框_TTL")->setText(QStringLiteral("600"));
        confirm(dialog);
        QVERIFY(!dialog);
        // Index 0 is the refused attempt and index 1 the repeat, since the log is not cleared in
        // between. The record id must still be 101 on the second try.
        QCOMPARE(formFields(server.requests()[1].body).value("ttl"), QStringLiteral("600"));
        QCOMPARE(formFields(server.requests()[1].body).value("record_id"), QStringLiteral("101"));
    }

    // A line or type the drop-downs do not hold is sent back as stored, in that dialog alone.
    void modifyKeepsAStoredLineAndTypeTheListsLack() {
        server.reply_body(record_list_reply({{"201", "@", "境外", "SRV", "600", "0 5 5060 sip.example.", "0", "1"}}));
        window->refreshRecords("11");
        // Removes the list fetch just made, so that index 0 below is the modify request.
        server.clear_requests();
        QPointer<QWidget> dialog = openModify(0);
        auto *line = control<QComboBox>(dialog, "组合框_线路");
        auto *type = control<QComboBox>(dialog, "组合框_记录类型");
        QCOMPARE(line->currentText(), QStringLiteral("境外"));
        QCOMPARE(type->currentText(), QStringLiteral("SRV"));
        QCOMPARE(line->count(), 15);
        // One more than the 7 types a new add dialog offers, checked at the end: the stored SRV
        // was added to this dialog's own list.
        QCOMPARE(type->count(), 8);
        service.serve(server);
        service.changeReply = code_reply("1");
        confirm(dialog);
        const auto sent = formFields(server.requests().at(0).body);
        QCOMPARE(sent.value("record_line"), QStringLiteral("境外"));
        QCOMPARE(sent.value("record_type"), QStringLiteral("SRV"));
        QCOMPARE(control<QComboBox>(openAdd(), "组合框_记录类型")->count(), 7);
    }

    // A click into DomainWindow cannot bury a dialog (it is a dialog of the window, which the window
    // manager keeps above it), and choosing it again brings the open one forward with what was
    // typed, instead of a blank one.
    void reopeningBringsTheOpenDialogForward() {
        QWidget *add = openAdd();
        QCOMPARE(add->windowType(), Qt::Dialog);
        QCOMPARE(add->windowHandle()->transientParent(), window->windowHandle());
        control<QLineEdit>(add, "编辑框_主机名")->setText(QStringLiteral("typed"));
        // Takes the focus away from the dialog first; otherwise finding it active later would
        // prove nothing. Activation arrives asynchronously, hence the retrying comparisons.
        window->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), window.get());
        // Uses the keyboard route to the add dialog, while the modify half below repeats the menu
        // route.
        QTest::keyClick(list(), Qt::Key_Insert);
        QCOMPARE(window->addDialog(), add);
        QCOMPARE(window->findChildren<AddRecordDialog *>().size(), 1);
        QCOMPARE(control<QLineEdit>(add, "编辑框_主机名")->text(), QStringLiteral("typed"));
        QTRY_COMPARE(QApplication::activeWindow(), add);

        QWidget *modify = openModify(0);
        control<QLineEdit>(modify, "编辑框_记录值")->setText(QStringLiteral("typed"));
        window->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), window.get());
        // Choosing the same row again must return the same dialog without filling it from the row
        // a second time, which would wipe the typed value.
        QCOMPARE(openModify(0), modify);
        QCOMPARE(control<QLineEdit>(modify, "编辑框_记录值")->text(), QStringLiteral("typed"));
        QTRY_COMPARE(QApplication::activeWindow(), modify);
    }

    void cancelAndCloseSendNothing() {
        // Both dialogs exist before the first is cancelled, and the list holds plain pointers, so
        // closing the add dialog must leave the modify dialog alive for the second pass.
        for (QWidget *opened : {openAdd(), openModify(1)}) {
            QPointer<QWidget> dialog = opened;
            QTest::mouseClick(control<PictureButton>(dialog, "按钮_取消"), Qt::LeftButton);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(!dialog);
        }
        for (QWidget *opened : {openAdd(), openModify(1)}) {
            QPointer<QWidget> dialog = opened;
            QTest::keyClick(control<QLineEdit>(dialog, "编辑框_主机名"), Qt::Key_Escape);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(!dialog);
        }
        QPointer<QWidget> dialog = openAdd();
        // Closing the window directly is the third way out, after the cancel button and Escape,
        // and must delete the dialog just the same.
        dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!dialog);
        QVERIFY(window->isVisible());
        QCOMPARE(server.request_count(), size_t(0));
        QVERIFY(dialogs.shown.empty());
        // The rows are still those from setup, in the same order, so abandoning a dialog leaves
        // the list untouched.
        QCOMPARE(column(*list(), 0), (QStringList{"101", "103", "102"}));
    }
};

QTEST_MAIN(RecordDialogsTest)
#include "record_dialogs_test.moc"
