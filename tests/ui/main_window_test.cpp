// MainWindow against a scripted HTTPS server: login, the domain menu and its flows.

#include "recording_dialogs.h"
#include "transport/exchange_outcome.h"
#include "ui/domain_window.h"
#include "ui/main_window.h"
#include "ui/picture_button.h"
#include "ui/transparent_label.h"
#include "ui/tree_list_view.h"
#include "ui_fixture.h"

#include <QLineEdit>
#include <QTest>

#include <chrono>
#include <memory>
#include <thread>

using namespace uitest;
using vexora::client_state;
using vexora::test::RawRequest;
using vexora::test::ScriptedReply;
using vexora::test::ScriptedServer;

namespace {
// The second domain carries its own status and counts, so the login test can check that each
// reaches its column; the first leaves them to the helper's defaults.
const std::string two_domains = domain_list_reply({{"11", "example.com"}, {"12", "example.net", "pause", "5", "3"}});
// What the server lists after a change. One row instead of two tells a refreshed list from the one
// shown at login.
const std::string one_domain = domain_list_reply({{"12", "example.net"}});
} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

    ScriptedServer server;
    // Takes the place of the real boxes: it records what would be shown and hands out answers
    // queued beforehand. The window holds on to it by reference, so it is declared first and
    // destroyed last.
    RecordingDialogs dialogs;
    std::unique_ptr<MainWindow> window;

    // Looked up by object name on each call, because init replaces the window. Renaming a widget
    // in the window makes these return null.
    QLineEdit *accountBox() { return window->findChild<QLineEdit *>(QStringLiteral("编辑框_账号")); }
    QLineEdit *passwordBox() { return window->findChild<QLineEdit *>(QStringLiteral("编辑框_密码")); }
    PictureButton *loginButton() { return window->findChild<PictureButton *>(QStringLiteral("按钮_登陆")); }
    QTreeWidget *list() { return window->findChild<QTreeWidget *>(QStringLiteral("域名列表")); }

    void typeCredentials(const QString &account, const QString &password) {
        accountBox()->setText(account);
        passwordBox()->setText(password);
    }
    // Logged in with the two domains listed; the requests and boxes so far forgotten.
    void logIn() {
        // Set here as well as in init, since a test may have scripted another reply before logging
        // in.
        server.reply_body(two_domains);
        typeCredentials(QStringLiteral("user@example.com"), QStringLiteral("secret"));
        QTest::mouseClick(loginButton(), Qt::LeftButton);
        QCOMPARE(list()->topLevelItemCount(), 2);
        // From here on, request paths and box indexes count from the action under test and not
        // from the login.
        server.clear_requests();
        dialogs.shown.clear();
    }
    QStringList menuItems() {
        // The list is empty when the window opens no menu, which is how the tests check for an
        // inert menu.
        return popupItems([this] { window->showDomainMenu(); });
    }

private slots:
    void init() {
        // The client has to be pointed at the scripted server before a window exists that could
        // send anything.
        startClient(server);
        server.reply_body(two_domains);
        server.clear_requests();
        dialogs.reset();
        window = std::make_unique<MainWindow>(dialogs, QStringLiteral("https://signup.example/join"));
        window->show();
    }
    void cleanup() {
        // The window goes first, while the client it works with is still running.
        window.reset();
        stopClient();
    }

    void loginNeedsBothBoxes_data() {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::newRow("account empty") << QString() << QStringLiteral("secret");
        QTest::newRow("password empty") << QStringLiteral("user@example.com") << QString();
    }
    void loginNeedsBothBoxes() {
        QFETCH(QString, account);
        QFETCH(QString, password);
        typeCredentials(account, password);
        QTest::mouseClick(loginButton(), Qt::LeftButton);
        // An empty box stops the login silently: nothing is sent, no box is shown and the stored
        // state stays as it was.
        QCOMPARE(server.request_count(), size_t(0));
        QVERIFY(dialogs.shown.empty());
        QVERIFY(client_state().account.empty());

        // After an earlier login the earlier credentials and rows stay.
        logIn();
        typeCredentials(account, password);
        QTest::mouseClick(loginButton(), Qt::LeftButton);
        QCOMPARE(server.request_count(), size_t(0));
        QCOMPARE(client_state().account, std::string("user@example.com"));
        QCOMPARE(list()->topLevelItemCount(), 2);
    }

    void loginListsDomainsAndRebuildsOnTheNext() {
        // Only a truly empty box blocks the login. Spaces are neither trimmed nor counted as
        // empty: the account keeps its two leading and one trailing space, and a password of one
        // space is sent.
        typeCredentials(QStringLiteral("  user@example.com "), QStringLiteral(" "));
        QTest::mouseClick(loginButton(), Qt::LeftButton);
        QCOMPARE(paths(server), QStringList{QStringLiteral("/Domain.List")});
        const auto sent = lastFields(server);
        QCOMPARE(sent.value(QStringLiteral("login_email")), QStringLiteral("  user@example.com "));
        QCOMPARE(sent.value(QStringLiteral("login_password")), QStringLiteral(" "));
        QVERIFY(dialogs.shown.empty());
        // The status "pause" from the reply appears as its Chinese label; the other cells are
        // shown as received.
        const QStringList second{QStringLiteral("12"), QStringLiteral("example.net"), QStringLiteral("暂停"),
                                 QStringLiteral("5"), QStringLiteral("3")};
        QStringList cells;
        for (int c = 0; c < 5; ++c)
            cells << list()->topLevelItem(1)->text(c);
        QCOMPARE(cells, second);

        QTest::mouseClick(loginButton(), Qt::LeftButton);
        // Rows of an earlier login are replaced; if they were appended, the four ids 11, 12, 11,
        // 12 would show here.
        QCOMPARE(column(*list(), 0), (QStringList{QStringLiteral("11"), QStringLiteral("12")}));
    }

    void enterInEitherBoxLogsIn() {
        typeCredentials(QStringLiteral("user@example.com"), QStringLiteral("secret"));
        // Return and the keypad's Enter are different key codes. Each is tried in one of the
        // boxes, and each must send its own login, which makes two requests.
        QTest::keyClick(accountBox(), Qt::Key_Return);
        QTest::keyClick(passwordBox(), Qt::Key_Enter);
        QCOMPARE(server.request_count(), size_t(2));
        QCOMPARE(list()->topLevelItemCount(), 2);
    }

    void noReplyShowsLoginFailureAndLeavesTheMenuInert() {
        server.script([](const RawRequest &) {
            ScriptedReply reply;
            // The server takes the request and then drops the connection, so the client has an
            // exchange failure and no reply code to report.
            reply.fault = ScriptedReply::Fault::close_without_reply;
            return reply;
        });
        typeCredentials(QStringLiteral("user@example.com"), QStringLiteral("secret"));
        QTest::mouseClick(loginButton(), Qt::LeftButton);
        QCOMPARE(dialogs.shown.size(), size_t(1));
        QCOMPARE(dialogs.shown[0].kind, ShownBox::Kind::login_failure);
        // The expected text comes from the same function that describes failures to the user, so
        // rewording it does not break this test.
        QCOMPARE(dialogs.shown[0].informative, QString::fromStdString(vexora::describe_exchange_failure(
                                                   {vexora::ExchangeFailure::connection_broken, 0, 0})));
        // Credentials are kept only after an accepted login. Without them the menu has nothing to
        // offer, not even adding a domain.
        QVERIFY(client_state().account.empty() && client_state().password.empty());
        QCOMPARE(menuItems(), QStringList{});
    }

    // Each row is a reply and the message it leads to. A reply without any code is reported just
    // like a code with no message of its own.
    void refusedLogin_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("informed");
        QTest::newRow("account rejected")
            << QString::fromStdString(code_reply("-1")) << QStringList{QStringLiteral("账号验证失败")};
        QTest::newRow("other code") << QString::fromStdString(code_reply("10"))
                                    << QStringList{QStringLiteral("未知错误")};
        QTest::newRow("no code") << QStringLiteral("<html>busy</html>") << QStringList{QStringLiteral("未知错误")};
    }
    void refusedLogin() {
        QFETCH(QString, reply);
        QFETCH(QStringList, informed);
        // Starting from a successful login shows that a refusal removes what was there: rows,
        // account and password. Empty boxes, in contrast, leave the earlier login in place.
        logIn();
        server.reply_body(reply.toStdString());
        typeCredentials(QStringLiteral("user@example.com"), QStringLiteral("wrong"));
        QTest::mouseClick(loginButton(), Qt::LeftButton);
        QCOMPARE(dialogs.informed(), informed);
        QCOMPARE(list()->topLevelItemCount(), 0);
        QVERIFY(client_state().account.empty() && client_state().password.empty());
        QCOMPARE(menuItems(), QStringList{});
    }

    // The login's list reads as stated: a reply whole by its length whose root element never
    // closes, or one framed by nothing that ends without close_notify, lists the domains in it.
    void loginListsWhatCameAsStated_data() {
        QTest::addColumn<int>("framing");
        QTest::addColumn<bool>("cut");
        QTest::newRow("length, root never closed") << int(ScriptedReply::Framing::length) << true;
        QTest::newRow("unframed, no close_notify") << int(ScriptedReply::Framing::close) << false;
    }
    void loginListsWhatCameAsStated() {
        QFETCH(int, framing);
        QFETCH(bool, cut);
        const std::string body = cut ? two_domains.substr(0, two_domains.rfind("</")) : two_domains;
        server.script([&](const RawRequest &) {
            ScriptedReply answer;
            answer.body = body;
            answer.framing = static_cast<ScriptedReply::Framing>(framing);
            answer.close_after = true;
            return answer;
        });
        typeCredentials(QStringLiteral("user@example.com"), QStringLiteral("secret"));
        QTest::mouseClick(loginButton(), Qt::LeftButton);
        QVERIFY(dialogs.shown.empty());
        QCOMPARE(list()->topLevelItemCount(), 2);
    }

    // After a change whose end is unknown the list is fetched again to show what became of it;
    // when that fails too, the user has seen the change's box already, and the credentials stay.
    void afterAnUnknownEndAFailedListIsQuiet_data() {
        QTest::addColumn<QString>("listReply");
        QTest::newRow("no reply") << QString();
        QTest::newRow("refused") << QString::fromStdString(code_reply("-1"));
    }
    void afterAnUnknownEndAFailedListIsQuiet() {
        QFETCH(QString, listReply);
        logIn();
        dialogs.domainNames.push_back(QStringLiteral("new.example"));
        server.script([&](const RawRequest &request) {
            ScriptedReply answer;
            if (request.path == "/Domain.List")
                answer.body = listReply.toStdString();
            else
                answer.fault = ScriptedReply::Fault::close_without_reply;
            return answer;
        });
        list()->clearSelection();
        popupItems([this] { window->showDomainMenu(); }, QStringLiteral("添加域名"));
        QCOMPARE(dialogs.informed(), QStringList{QStringLiteral("连接服务器失败")});
        QCOMPARE(paths(server), (QStringList{QStringLiteral("/Domain.Create"), QStringLiteral("/Domain.List")}));
        QCOMPARE(client_state().password, std::string("secret"));
    }

    void codeOneWithoutDomainsIsAnEmptyAccount() {
        // Code 1 means success even with no domain list in the reply, so the credentials are kept
        // and the menu offers to add a first domain.
        server.reply_body("<STATUS><CODE>1</CODE></STATUS>");
        typeCredentials(QStringLiteral("user@example.com"), QStringLiteral("secret"));
        QTest::mouseClick(loginButton(), Qt::LeftButton);
        QVERIFY(dialogs.shown.empty());
        QCOMPARE(client_state().password, std::string("secret"));
        QCOMPARE(menuItems(), withHistoryItem({QStringLiteral("添加域名")}));
    }

    // Clicks and keys while the login's exchange runs are dropped, not run after it.
    void inputDuringAnExchangeIsRefused() {
        server.script([](const RawRequest &) {
            // Holds the reply back long enough for several ticks of the 40 ms timer below to fall
            // within the exchange.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ScriptedReply reply;
            reply.body = two_domains;
            return reply;
        });
        int tries = 0;
        QTimer poke;
        poke.setInterval(40);
        // The timer can only fire during the login if the window keeps handling events while it
        // waits, and that is the moment when stray input could start a second exchange.
        connect(&poke, &QTimer::timeout, [&] {
            ++tries;
            QTest::mouseClick(loginButton(), Qt::LeftButton);
            QTest::keyClick(passwordBox(), Qt::Key_Return);
            QTest::keyClick(window.get(), Qt::Key_F5);
        });
        typeCredentials(QStringLiteral("user@example.com"), QStringLiteral("secret"));
        poke.start();
        QTest::mouseClick(loginButton(), Qt::LeftButton);
        poke.stop();
        // Input that was merely postponed would run here and send another request, so the queue is
        // emptied before the requests are counted.
        QCoreApplication::processEvents();
        // Without a single try during the exchange, the count of one request would prove nothing.
        QVERIFY(tries > 0);
        QCOMPARE(server.request_count(), size_t(1));
        QCOMPARE(list()->topLevelItemCount(), 2);
    }

    void registerLabelOpensTheSignupPage() {
        auto *label = window->findChild<TransparentLabel *>(QStringLiteral("透明标签_注册"));
        // Only the left button opens the page, and a held Shift does not prevent it. The address
        // is the one handed to the window in init.
        QTest::mouseClick(label, Qt::RightButton);
        QVERIFY(dialogs.openedAddresses.isEmpty());
        QTest::mouseClick(label, Qt::LeftButton, Qt::ShiftModifier);
        QCOMPARE(dialogs.openedAddresses, QStringList{QStringLiteral("https://signup.example/join")});
        QCOMPARE(server.request_count(), size_t(0));
    }

    void menuOffersWhatFitsTheSelection() {
        QCOMPARE(menuItems(), QStringList{});
        logIn();
        // With no row selected, adding is the only domain action; with one selected, managing and
        // deleting take its place.
        list()->clearSelection();
        QCOMPARE(menuItems(), withHistoryItem({QStringLiteral("添加域名")}));
        selectRow(*list(), 1);
        QCOMPARE(menuItems(), withHistoryItem({QStringLiteral("管理域名"), QStringLiteral("删除域名")}));
        // A right click on a row selects it before the menu opens.
        list()->clearSelection();
        // visualItemRect gives viewport coordinates, so the click is sent to the viewport and not
        // to the tree itself.
        const QRect row = list()->visualItemRect(list()->topLevelItem(0));
        QTest::mouseClick(list()->viewport(), Qt::RightButton, {}, row.center());
        QCOMPARE(window->domainList().selectedRow(), 0);
        QCOMPARE(popupItems([this] { window->showDomainMenu(); }, QStringLiteral("删除域名")),
                 withHistoryItem({QStringLiteral("管理域名"), QStringLiteral("删除域名")}));
        // Choosing delete names example.com, the domain of row 0, so the menu acts on the row just
        // clicked.
        QCOMPARE(dialogs.shown.at(0).text, QStringLiteral("您确定要删除域名 example.com 吗?"));
    }

    void addDomain_data() {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("refreshFails");
        QTest::addColumn<QStringList>("informed");
        QTest::addColumn<QStringList>("requests");
        const QString create = QStringLiteral("/Domain.Create"), list = QStringLiteral("/Domain.List");
        QTest::newRow("cancel") << true << QString() << QString() << false << QStringList{} << QStringList{};
        QTest::newRow("success") << false << QStringLiteral("new.example") << QStringLiteral("1") << false
                                 << QStringList{QStringLiteral("添加域名成功")} << QStringList{create, list};
        // The service holds it already: the list is fetched again, so that it shows there.
        QTest::newRow("exists") << false << QStringLiteral("example.com") << QStringLiteral("5") << false
                                << QStringList{QStringLiteral("域名已存在")} << QStringList{create, list};
        QTest::newRow("empty name") << false << QString() << QStringLiteral("4") << false
                                    << QStringList{QStringLiteral("域名无效")} << QStringList{create};
        QTest::newRow("refresh fails") << false << QStringLiteral("new.example") << QStringLiteral("1") << true
                                       << QStringList{QStringLiteral("添加域名成功"),
                                                      QStringLiteral("获取域名列表失败")}
                                       << QStringList{create, list};
    }
    void addDomain() {
        QFETCH(bool, cancel);
        QFETCH(QString, name);
        QFETCH(QString, code);
        QFETCH(bool, refreshFails);
        QFETCH(QStringList, informed);
        QFETCH(QStringList, requests);
        logIn();
        if (!cancel)
            dialogs.domainNames.push_back(name);
        const std::string reply = code_reply(code.toStdString());
        server.script([&](const RawRequest &request) {
            ScriptedReply answer;
            if (request.path == "/Domain.List") {
                // An empty body is no reply.
                answer.body = refreshFails ? std::string() : one_domain;
            } else {
                answer.body = reply;
            }
            return answer;
        });
        list()->clearSelection();
        popupItems([this] { window->showDomainMenu(); }, QStringLiteral("添加域名"));
        QCOMPARE(dialogs.shown.at(0).kind, ShownBox::Kind::domain_name_input);
        QCOMPARE(dialogs.informed(), informed);
        QCOMPARE(paths(server), requests);
        if (!cancel)
            QCOMPARE(formFields(server.requests().front().body).value(QStringLiteral("domain"), QStringLiteral("?")),
                     name);
        const int rows = refreshFails ? 0 : requests.size() == 2 ? 1 : 2;
        QCOMPARE(list()->topLevelItemCount(), rows);
    }

    void deleteDomain_data() {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("informed");
        QTest::addColumn<QStringList>("requests");
        const QString remove = QStringLiteral("/Domain.Remove"), list = QStringLiteral("/Domain.List");
        QTest::newRow("no") << false << QString() << QStringList{} << QStringList{};
        QTest::newRow("success") << true << QStringLiteral("1") << QStringList{QStringLiteral("删除域名成功")}
                                 << QStringList{remove, list};
        QTest::newRow("not the owner") << true << QStringLiteral("6") << QStringList{QStringLiteral("非域名所有者")}
                                       << QStringList{remove};
        QTest::newRow("account rejected")
            << true << QStringLiteral("-1") << QStringList{QStringLiteral("账号验证失败")} << QStringList{remove};
    }
    void deleteDomain() {
        QFETCH(bool, answer);
        QFETCH(QString, code);
        QFETCH(QStringList, informed);
        QFETCH(QStringList, requests);
        logIn();
        // Queued before the menu is opened, because the question is asked and answered while the
        // menu entry runs.
        dialogs.answers.push_back(answer);
        const std::string reply = code_reply(code.toStdString());
        scriptByPath(server, [&](const std::string &path) { return path == "/Domain.List" ? one_domain : reply; });
        selectRow(*list(), 0);
        popupItems([this] { window->showDomainMenu(); }, QStringLiteral("删除域名"));
        QCOMPARE(dialogs.shown.at(0).kind, ShownBox::Kind::question);
        QCOMPARE(dialogs.shown.at(0).text, QStringLiteral("您确定要删除域名 example.com 吗?"));
        QCOMPARE(dialogs.informed(), informed);
        QCOMPARE(paths(server), requests);
        // The request carries the id of the selected row, 11 for row 0, and not its position or
        // name.
        if (answer)
            QCOMPARE(formFields(server.requests().front().body).value(QStringLiteral("domain_id")),
                     QStringLiteral("11"));
        // Two requests mean the removal succeeded and the list was fetched again with one domain;
        // otherwise both rows remain.
        QCOMPARE(list()->topLevelItemCount(), requests.size() == 2 ? 1 : 2);
        // A rejected account also ends the login: the menu becomes inert although the rows are
        // still listed.
        if (code == QStringLiteral("-1"))
            QCOMPARE(menuItems(), QStringList{});
    }

    void manageDomainOpensTheRecordsModally() {
        logIn();
        server.reply_body(record_list_reply({{"7", "www", "默认", "A", "600", "192.0.2.1", "0"}}));
        selectRow(*list(), 1);
        QString caption;
        // Starts at a value no list can have, so the check below also fails if the domain window
        // never appeared.
        int rows = -1;
        bool modal = false;
        // Registered before the menu entry is chosen, since that call does not return until the
        // modal window is closed. The values are copied out here and compared afterwards.
        whenModal<DomainWindow>([&](DomainWindow *domainWindow) {
            caption = domainWindow->windowTitle();
            rows = domainWindow->recordList().rowCount();
            modal = domainWindow->isModal() && domainWindow->parentWidget() == window.get();
            domainWindow->close();
        });
        popupItems([this] { window->showDomainMenu(); }, QStringLiteral("管理域名"));
        QCOMPARE(caption, QStringLiteral("Vexora 客户端  -  example.net"));
        QCOMPARE(rows, 1);
        QVERIFY(modal);
        // Row 1 is the domain with id 12. The choice is stored in the client state, and the record
        // request is made with the same id.
        QCOMPARE(client_state().domain_id, std::string("12"));
        QCOMPARE(formFields(server.requests().back().body).value(QStringLiteral("domain_id")), QStringLiteral("12"));
        // Closing the domain window does not fetch the domain list again.
        QCOMPARE(paths(server), QStringList{QStringLiteral("/Record.List")});
    }

    void keysAndDoubleClickRunTheMenuFlows() {
        logIn();
        selectRow(*list(), 0);
        // The answer no keeps Delete from sending anything, which the request list after F5
        // confirms: it holds only the list request.
        dialogs.answers.push_back(false);
        QTest::keyClick(list(), Qt::Key_Delete);
        QCOMPARE(dialogs.shown.size(), size_t(1));
        QCOMPARE(dialogs.shown[0].text, QStringLiteral("您确定要删除域名 example.com 吗?"));

        QTest::keyClick(window.get(), Qt::Key_F5);
        QCOMPARE(paths(server), QStringList{QStringLiteral("/Domain.List")});

        server.reply_body(record_list_reply({}));
        bool opened = false;
        whenModal<DomainWindow>([&](DomainWindow *domainWindow) {
            opened = true;
            domainWindow->close();
        });
        const QRect row = list()->visualItemRect(list()->topLevelItem(1));
        // A real double click starts with a single click on the row, so that one is sent first.
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, row.center());
        QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, row.center());
        QVERIFY(opened);
        QCOMPARE(client_state().domain_name, std::string("example.net"));

        // Enter on a row is the double click.
        opened = false;
        whenModal<DomainWindow>([&](DomainWindow *domainWindow) {
            opened = true;
            domainWindow->close();
        });
        // The other row is chosen, so the stored name must change from example.net to example.com
        // for the check to pass.
        selectRow(*list(), 0);
        QTest::keyClick(list(), Qt::Key_Return);
        QVERIFY(opened);
        QCOMPARE(client_state().domain_name, std::string("example.com"));

        // F5 needs the credentials.
        client_state().clear_credentials();
        // The earlier requests are dropped so that the count of zero speaks for this F5 alone.
        server.clear_requests();
        QTest::keyClick(window.get(), Qt::Key_F5);
        QCOMPARE(server.request_count(), size_t(0));
    }
};

// The macro creates the QApplication before the test object, as widgets need one.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
