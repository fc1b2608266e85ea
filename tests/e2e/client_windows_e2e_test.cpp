// The real windows against the real sandbox: log in, open a domain, add, modify, disable, enable
// and delete a record, add and delete a domain.

#include "recording_dialogs.h"
#include "sandbox_process.h"
#include "ui/domain_window.h"
#include "ui/main_window.h"
#include "ui/picture_button.h"
#include "ui/record_dialogs.h"
#include "ui/tree_list_view.h"
#include "ui_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <memory>

using namespace uitest;

namespace {

// indexOf gives the first matching row, or -1 when the text is absent, so callers test for >= 0
// after adding and for -1 after deleting.
int rowWith(const QTreeWidget &tree, int columnIndex, const QString &text) {
    return static_cast<int>(column(tree, columnIndex).indexOf(text));
}

} // namespace

// One sandbox process and one RecordingDialogs serve the whole run. The single test slot works in
// a fixed order, as each step needs the state left by the one before: the login fills the list,
// the added domain holds the record, and both are deleted again at the end.
class ClientWindowsEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<vexora::test::SandboxProcess> sandbox;
    // The boxes in shown stay there until a test clears them, while answers and domainNames must
    // be set before the flow that asks for them.
    RecordingDialogs dialogs;

    // Runs one record flow inside the open DomainWindow and hands back the boxes it showed.
    QStringList informedBy(const std::function<void()> &flow) {
        dialogs.shown.clear();
        flow();
        // A dialog released with deleteLater would otherwise linger until control returns to an
        // event loop. Deleting it now lets the caller check that it has gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialogs.informed();
    }
    // Sets host and value only and leaves the dialog's other fields as they are. The dialog must
    // exist and contain these object names, because the findChild results are used without a
    // check.
    void fillAndConfirm(QWidget *dialog, const QString &host, const QString &value) {
        dialog->findChild<QLineEdit *>(QStringLiteral("编辑框_主机名"))->setText(host);
        dialog->findChild<QLineEdit *>(QStringLiteral("编辑框_记录值"))->setText(value);
        QTest::mouseClick(dialog->findChild<PictureButton *>(QStringLiteral("按钮_确定")), Qt::LeftButton);
    }

    // Takes one record through its whole life, finding its row again by value after each change
    // rather than relying on the old index. A failed check returns from this function alone, so
    // the caller still closes the window.
    void recordFlows(DomainWindow &window) {
        QTreeWidget &list = *window.findChild<QTreeWidget *>(QStringLiteral("记录列表"));
        auto choose = [&](int row, const QString &item) {
            selectRow(list, row);
            popupItems([&] { window.showRecordMenu(); }, item);
        };

        // A value the service refuses: the dialog comes back as typed and is sent again from there.
        QCOMPARE(informedBy([&] {
                     choose(-1, QStringLiteral("添加记录"));
                     // 500 is above 255, the largest number an IPv4 octet can hold.
                     fillAndConfirm(window.addDialog(), QStringLiteral("web"), QStringLiteral("192.0.2.500"));
                 }),
                 QStringList{QStringLiteral("记录值错误")});
        QVERIFY(window.addDialog() && window.addDialog()->isVisible());
        QCOMPARE(window.addDialog()->findChild<QLineEdit *>(QStringLiteral("编辑框_主机名"))->text(),
                 QStringLiteral("web"));
        // Sent from the dialog still open after the refusal, with no new menu choice.
        QCOMPARE(
            informedBy([&] { fillAndConfirm(window.addDialog(), QStringLiteral("web"), QStringLiteral("192.0.2.5")); }),
            QStringList{QStringLiteral("添加记录成功")});
        QVERIFY(!window.addDialog());
        int row = rowWith(list, 3, QStringLiteral("192.0.2.5"));
        QVERIFY(row >= 0);
        QCOMPARE(list.topLevelItem(row)->text(2), QStringLiteral("web"));
        // No step typed a TTL, so 600 shows what an untouched field leads to.
        QCOMPARE(list.topLevelItem(row)->text(6), QStringLiteral("600"));

        QCOMPARE(informedBy([&] {
                     choose(row, QStringLiteral("修改记录"));
                     fillAndConfirm(window.modifyDialog(), QStringLiteral("web"), QStringLiteral("192.0.2.6"));
                 }),
                 QStringList{QStringLiteral("修改记录成功")});
        row = rowWith(list, 3, QStringLiteral("192.0.2.6"));
        QVERIFY(row >= 0);

        // Disabling and enabling report the same text, so column 7 is what tells the two results
        // apart.
        QCOMPARE(informedBy([&] { choose(row, QStringLiteral("禁用")); }), QStringList{QStringLiteral("设置状态成功")});
        row = rowWith(list, 3, QStringLiteral("192.0.2.6"));
        QCOMPARE(list.topLevelItem(row)->text(7), QStringLiteral("禁用"));
        QCOMPARE(informedBy([&] { choose(row, QStringLiteral("启用")); }), QStringList{QStringLiteral("设置状态成功")});
        row = rowWith(list, 3, QStringLiteral("192.0.2.6"));
        QCOMPARE(list.topLevelItem(row)->text(7), QStringLiteral("正常"));

        // The confirmation is answered during the flow, so the answer has to be waiting
        // beforehand.
        dialogs.answers = {true};
        QCOMPARE(informedBy([&] { choose(row, QStringLiteral("删除记录")); }),
                 QStringList{QStringLiteral("删除记录成功")});
        // The confirmation comes first in shown, ahead of the success box, and informed() does not
        // include it.
        QCOMPARE(dialogs.shown.at(0).text, QStringLiteral("您确定删除 A 记录 web 吗?"));
        QCOMPARE(rowWith(list, 3, QStringLiteral("192.0.2.6")), -1);
    }

private slots:
    void initTestCase() {
        sandbox = std::make_unique<vexora::test::SandboxProcess>();
        startClient(sandbox->base_url());
    }
    void cleanupTestCase() {
        // The client stops before the sandbox goes, so it is not left running against a server
        // that has ended.
        stopClient();
        sandbox.reset();
    }

    void domainAndRecordLifecycle() {
        MainWindow window(dialogs, QStringLiteral("https://signup.example/"));
        window.show();
        QTreeWidget &list = *window.findChild<QTreeWidget *>(QStringLiteral("域名列表"));
        window.findChild<QLineEdit *>(QStringLiteral("编辑框_账号"))
            ->setText(QString::fromStdString(sandbox->account()));
        window.findChild<QLineEdit *>(QStringLiteral("编辑框_密码"))
            ->setText(QString::fromStdString(sandbox->password()));
        QTest::mouseClick(window.findChild<PictureButton *>(QStringLiteral("按钮_登陆")), Qt::LeftButton);
        // A successful login shows no box. This also means that the first informed() below needs
        // no clearing beforehand.
        QVERIFY(dialogs.shown.empty());
        QVERIFY(rowWith(list, 1, QStringLiteral("vexora-demo.com")) >= 0);

        const QString name = QStringLiteral("e2e-windows.example");
        dialogs.domainNames = {name};
        list.clearSelection();
        popupItems([&] { window.showDomainMenu(); }, QStringLiteral("添加域名"));
        QCOMPARE(dialogs.informed(), QStringList{QStringLiteral("添加域名成功")});
        const int row = rowWith(list, 1, name);
        QVERIFY(row >= 0);

        QString caption;
        // Registered before the menu choice, because the modal window holds up that call until it
        // is closed. The callback does its work inside that wait and must close the window to let
        // the test go on.
        whenModal<DomainWindow>([&](DomainWindow *domainWindow) {
            caption = domainWindow->windowTitle();
            recordFlows(*domainWindow);
            domainWindow->close();
        });
        selectRow(list, row);
        popupItems([&] { window.showDomainMenu(); }, QStringLiteral("管理域名"));
        // The caption stays empty if the callback never ran, so this also proves that the window
        // opened.
        QCOMPARE(caption, QStringLiteral("Vexora 客户端  -  ") + name);

        // The record deletion inside the domain window left its boxes here, and they would be
        // counted with those of the domain deletion.
        dialogs.shown.clear();
        dialogs.answers = {true};
        selectRow(list, rowWith(list, 1, name));
        popupItems([&] { window.showDomainMenu(); }, QStringLiteral("删除域名"));
        QCOMPARE(dialogs.informed(), QStringList{QStringLiteral("删除域名成功")});
        QCOMPARE(rowWith(list, 1, name), -1);
    }
};

QTEST_MAIN(ClientWindowsEndToEnd)
#include "client_windows_e2e_test.moc"
