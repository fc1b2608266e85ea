#pragma once
// What the window tests share: the service replies and sample records, request bodies read back, the
// core pointed at a scripted server, and the handling of popup menus.

#include "api/call_api.h"
#include "api/client_state.h"
#include "api/program_lifetime.h"
#include "scripted_server.h"
#include "service_replies.h"
#include "test_pki.h"

#include <QApplication>
#include <QByteArray>
#include <QKeyEvent>
#include <QMap>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace uitest {

using Domain = vexora::test::DomainEntry;
using Record = vexora::test::RecordEntry;
using vexora::test::code_reply;
using vexora::test::domain_list_reply;
using vexora::test::record_list_reply;

// Three records of "example.com"; the list shows them as 101, 103, 102 (each later one at row 1).
inline const std::vector<Record> &sampleRecords() {
    static const std::vector<Record> records{{"101", "@", "默认", "A", "600", "192.0.2.1", "0", "1"},
                                             {"102", "mail", "默认", "MX", "300", "mx.example.com.", "10", "1"},
                                             {"103", "www", "电信", "CNAME", "600", "example.com.", "0", "0"}};
    return records;
}

// The state a DomainWindow opens with.
inline void openDomainState() {
    vexora::ClientState &state = vexora::client_state();
    state.account = "user@example.com";
    state.password = "secret";
    state.domain_id = "11";
    state.domain_name = "example.com";
}

// The fields of a form body, decoded.
inline QMap<QString, QString> formFields(const std::string &body) {
    QMap<QString, QString> fields;
    for (const QByteArray &pair : QByteArray::fromStdString(body).split('&')) {
        const qsizetype at = pair.indexOf('=');
        auto decode = [](QByteArray text) {
            return QString::fromUtf8(QByteArray::fromPercentEncoding(text.replace('+', ' ')));
        };
        fields.insert(decode(pair.left(at)), decode(at < 0 ? QByteArray() : pair.mid(at + 1)));
    }
    return fields;
}

// The method paths of the recorded requests, in order.
inline QStringList paths(const vexora::test::ScriptedServer &server) {
    QStringList result;
    for (const vexora::test::RawRequest &request : server.requests())
        result << QString::fromStdString(request.path);
    return result;
}

inline QMap<QString, QString> lastFields(const vexora::test::ScriptedServer &server) {
    const auto requests = server.requests();
    return requests.empty() ? QMap<QString, QString>{} : formFields(requests.back().body);
}

// Answers by method path; replies the rest with code 1.
inline void scriptByPath(vexora::test::ScriptedServer &server, std::function<std::string(const std::string &)> reply) {
    server.script([reply](const vexora::test::RawRequest &request) {
        vexora::test::ScriptedReply answer;
        answer.body = reply(request.path);
        return answer;
    });
}

// The service as the record windows see it: Record.List answers the sample records (nothing
// after the first one when refreshFails), every change answers changeReply after a short while,
// so that a test sees the windows while the change runs.
struct RecordService {
    std::string changeReply;
    bool refreshFails = false;

    void serve(vexora::test::ScriptedServer &server) {
        changeReply.clear();
        refreshFails = false;
        server.script([this, &server](const vexora::test::RawRequest &request) {
            vexora::test::ScriptedReply answer;
            if (request.path == "/Record.List") {
                answer.body =
                    refreshFails && server.request_count() > 1 ? std::string() : record_list_reply(sampleRecords());
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                answer.body = changeReply;
            }
            return answer;
        });
    }
};

// The process-wide objects of the client, between startClient and stopClient.
inline std::optional<vexora::ProgramLifetime> &programLifetime() {
    static std::optional<vexora::ProgramLifetime> objects;
    return objects;
}

// Uses of the client state or the matcher from outside the running exchange's thread, counted in
// place of the debug build's assertion: every window test ends with none.
inline std::atomic<int> &sharedStateFaults() {
    static std::atomic<int> faults{0};
    return faults;
}

// Process-wide state as the client has it at start, pointed at the given base address.
inline void startClient(const std::string &baseAddress) {
    programLifetime().emplace(vexora::CoreDumps::allowed);
    vexora::test::TestPki::trust_in_transport();
    vexora::set_api_base_address(baseAddress);
    vexora::set_shared_state_fault([] { ++sharedStateFaults(); });
}
inline void startClient(const vexora::test::ScriptedServer &server) {
    startClient(server.base_url());
}

inline void stopClient() {
    programLifetime().reset();
    if (const int faults = sharedStateFaults().exchange(0))
        qFatal("the client state was used outside its exchange's thread %d times", faults);
}

// Calls open (which pops up a menu and returns when it closes); meanwhile reads the visible
// item texts of the popup and, when choose is given, picks that item the way a user does.
inline QStringList popupItems(const std::function<void()> &open, const QString &choose = {}) {
    QStringList visible;
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || seen)
            return;
        seen = true;
        QAction *chosen = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->isVisible())
                visible << action->text();
            if (action->isVisible() && !action->isSeparator() && action->text() == choose)
                chosen = action;
        }
        if (chosen) {
            menu->setActiveAction(chosen);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            menu->close();
        }
    });
    poll.start();
    // Bound to this call (through poll): a guard outliving it closed a later call's menu under load.
    QTimer::singleShot(5000, &poll, [] {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    });
    open();
    return visible;
}

// Once a modal window of type T is up, hands it to act; polls meanwhile.
template <class T> void whenModal(std::function<void(T *)> act) {
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto *window = qobject_cast<T *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(window);
        }
    });
    timer->start();
}

// Whatever is selected, the domain menu ends in the list's keys and the journal's item; the
// record menu in the list's keys and the items for the zone as a whole, the journal's and undo
// among them; each group after a separator.
inline QStringList withHistoryItem(QStringList domainItems) {
    return domainItems << QString() << QStringLiteral("复制") << QStringLiteral("查找…") << QStringLiteral("刷新")
                       << QString() << QStringLiteral("操作记录…");
}
inline QStringList withZoneItems(QStringList recordItems) {
    return recordItems << QString() << QStringLiteral("复制") << QStringLiteral("全选") << QStringLiteral("查找…")
                       << QStringLiteral("刷新") << QString() << QStringLiteral("导出区域文件…")
                       << QStringLiteral("导入区域文件…") << QStringLiteral("操作记录…") << QStringLiteral("撤销");
}

inline void selectRow(QTreeWidget &tree, int row) {
    tree.clearSelection();
    if (row >= 0)
        tree.setCurrentItem(tree.topLevelItem(row));
}

inline QStringList column(const QTreeWidget &tree, int column) {
    QStringList cells;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        cells << tree.topLevelItem(i)->text(column);
    return cells;
}

} // namespace uitest
