// DomainWindow and MainWindow with many rows: the find bar over the real windows, several
// records changed at once, the selection across refetches, the add keys, tool tips and columns.

#include "api/list_records.h"
#include "recording_dialogs.h"
#include "ui/batch_change.h"
#include "ui/domain_window.h"
#include "ui/exchange_runner.h"
#include "ui/find_bar.h"
#include "ui/main_window.h"
#include "ui/record_dialogs.h"
#include "ui/tree_list_view.h"
#include "ui/wait_box.h"
#include "ui/zone_preview_window.h"
#include "ui_fixture.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

using namespace uitest;
using vexora::client_state;
using vexora::test::ScriptedServer;

namespace {

// The service's records as a test sets them, and the answers of the changes by record id.
struct ZoneService {
    std::mutex lock;
    std::vector<Record> records;
    std::map<std::string, std::string> codes; // record id -> result code; "1" when absent
    std::atomic<int> changeDelayMs{0};

    void serve(ScriptedServer &server) {
        server.script([this](const vexora::test::RawRequest &request) {
            vexora::test::ScriptedReply answer;
            if (request.path != "/Record.List")
                std::this_thread::sleep_for(std::chrono::milliseconds(changeDelayMs.load()));
            std::lock_guard<std::mutex> guard(lock);
            if (request.path == "/Record.List") {
                answer.body = record_list_reply(records);
                return answer;
            }
            const QString id = formFields(request.body).value(QStringLiteral("record_id"));
            const auto code = codes.find(id.toStdString());
            answer.body = code_reply(code == codes.end() ? "1" : code->second);
            return answer;
        });
    }
};

Record numbered(int i) {
    return {std::to_string(500 + i),
            "host" + std::to_string(i),
            "默认",
            i % 2 ? "A" : "TXT",
            "600",
            "value " + std::to_string(i),
            "0",
            "1"};
}

void typeText(QWidget &box, const QString &text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, &box, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The path and record id of each request, in order: "Remove 101", "List".
QStringList sent(const ScriptedServer &server) {
    QStringList lines;
    for (const vexora::test::RawRequest &request : server.requests()) {
        QString line = QString::fromStdString(request.path).mid(8); // after "/Record."
        const QString id = formFields(request.body).value(QStringLiteral("record_id"));
        lines << (id.isEmpty() ? line : line + QLatin1Char(' ') + id);
    }
    return lines;
}

} // namespace

class ManyRowsTest : public QObject {
    Q_OBJECT

    ScriptedServer server;
    RecordingDialogs dialogs;
    ZoneService service;
    std::unique_ptr<DomainWindow> window;

    QTreeWidget *list() { return window->findChild<QTreeWidget *>(QStringLiteral("记录列表")); }
    void open(std::vector<Record> records) {
        {
            std::lock_guard<std::mutex> guard(service.lock);
            service.records = std::move(records);
        }
        window = std::make_unique<DomainWindow>(dialogs);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        server.clear_requests();
        dialogs.shown.clear();
    }
    QStringList selectedIds() {
        QStringList ids;
        for (const int row : window->recordList().selectedRows())
            ids << window->recordList().cell(row, 0);
        return ids;
    }
    void selectIds(const QStringList &ids) {
        list()->clearSelection();
        for (int row = 0; row < list()->topLevelItemCount(); ++row)
            if (ids.contains(list()->topLevelItem(row)->text(0)))
                list()->topLevelItem(row)->setSelected(true);
    }

private slots:
    void init() {
        startClient(server);
        openDomainState();
        service.codes.clear();
        service.changeDelayMs = 0;
        service.serve(server);
        dialogs.reset();
    }
    void cleanup() {
        window.reset();
        stopClient();
    }

    void findBarFiltersTheListAndKeepsItThroughARefetch() {
        open(sampleRecords());
        QTest::keyClick(list(), Qt::Key_F, Qt::ControlModifier);
        FindBar &bar = window->findBar();
        QVERIFY(bar.isVisible());
        QCOMPARE(bar.typeBox()->count(), 8);
        QCOMPARE(bar.typeBox()->itemText(0), QStringLiteral("全部类型"));
        QCOMPARE(bar.typeBox()->itemText(7), QStringLiteral("AAAA"));
        typeText(bar.textBox(), QStringLiteral("example.COM"));
        QCOMPARE(column(*list(), 0), (QStringList{"103", "102"}));
        QCOMPARE(bar.countLabel().text(), QStringLiteral("显示 2 / 3 条"));

        // A change made while filtering: the refetched list is filtered the same way, and the
        // changed record stays selected.
        selectRow(*list(), 1);
        {
            std::lock_guard<std::mutex> guard(service.lock);
            service.records[1].value = "mx2.example.net.";
        }
        // Slower than the wait box's half second, which leaves the window inactive behind it.
        service.changeDelayMs = 900;
        popupItems([this] { window->showRecordMenu(); }, QStringLiteral("禁用"));
        service.changeDelayMs = 0;
        QCOMPARE(dialogs.informed(), QStringList{QStringLiteral("设置状态成功")});
        QCOMPARE(sent(server), (QStringList{"Status 102", "List"}));
        QCOMPARE(column(*list(), 0), QStringList{"103"});
        QCOMPARE(bar.countLabel().text(), QStringLiteral("显示 1 / 3 条"));

        // The flows act on the rows as shown: the modify dialog takes the selected shown row.
        selectRow(*list(), 0);
        window->openModifyDialog();
        QCOMPARE(client_state().modify_record_id, std::string("103"));
        QCOMPARE(client_state().modify_row, 0);
        QCOMPARE(window->modifyDialog()->findChild<QLineEdit *>(QStringLiteral("编辑框_主机名"))->text(),
                 QStringLiteral("www"));
        window->modifyDialog()->close();

        QTest::keyClick(&bar.textBox(), Qt::Key_Escape);
        QVERIFY(window->isVisible());
        QCOMPARE(list()->topLevelItemCount(), 3);
    }

    void batchDeleteGoesOnPastARefusalAndRefetchesOnce() {
        open(sampleRecords());
        service.codes["103"] = "7"; // refused: the record does not exist
        list()->selectAll();
        QCOMPARE(popupItems([this] { window->showRecordMenu(); }),
                 withZoneItems({QStringLiteral("删除记录"), QStringLiteral("禁用"), QStringLiteral("启用")}));
        server.clear_requests();
        QTest::keyClick(list(), Qt::Key_Delete);
        QCOMPARE(dialogs.shown.front().text, QStringLiteral("您确定删除选中的 3 条记录吗?"));
        QCOMPARE(sent(server), (QStringList{"Remove 101", "Remove 103", "Remove 102", "List"}));
        QCOMPARE(dialogs.informed(), QStringList{QStringLiteral("成功 2 条，失败 1 条\nwww CNAME: 记录不存在")});
        QCOMPARE(dialogs.shown.size(), size_t(2));
    }

    void batchStopsWhenTheCredentialsAreRefused() {
        open(sampleRecords());
        service.codes["101"] = "-1";
        list()->selectAll();
        window->disableRecord();
        QCOMPARE(sent(server), QStringList{"Status 101"});
        QCOMPARE(dialogs.informed(),
                 QStringList{QStringLiteral("成功 0 条，失败 1 条，未执行 1 条，1 条原已禁用\n@ A: 账号验证失败")});
        QVERIFY(client_state().account.empty());
    }

    void batchAnsweredNoSendsNothing() {
        open(sampleRecords());
        list()->selectAll();
        dialogs.answers = {false};
        window->deleteRecord();
        QCOMPARE(server.request_count(), size_t(0));
        QCOMPARE(dialogs.shown.size(), size_t(1));
    }

    void cancelStopsBeforeTheNextRequestNeverInsideOne() {
        open(sampleRecords());
        service.changeDelayMs = 300;
        list()->selectAll();
        // "取消" is clicked while the first request runs.
        whenModal<QProgressDialog>([](QProgressDialog *box) {
            QCOMPARE(box->windowTitle(), QStringLiteral("禁用"));
            QTest::mouseClick(box->findChild<QPushButton *>(), Qt::LeftButton);
        });
        window->disableRecord();
        QCOMPARE(sent(server), (QStringList{"Status 101", "List"}));
        QCOMPARE(dialogs.informed(), QStringList{QStringLiteral("成功 1 条，失败 0 条，未执行 1 条，1 条原已禁用")});
    }

    // "禁用" or "启用" goes only to the selected records it changes; the summary says how many
    // were already so.
    void statusChangeSkipsTheRecordsAlreadySo() {
        open(sampleRecords());
        list()->selectAll();
        window->enableRecord();
        QCOMPARE(sent(server), (QStringList{"Status 103", "List"}));
        QCOMPARE(dialogs.informed(), QStringList{QStringLiteral("成功 1 条，失败 0 条，2 条原已启用")});
    }

    // The progress box's label counts what its bar shows: the records done.
    void progressLabelAndBarAgree() {
        open(sampleRecords());
        service.changeDelayMs = 100;
        list()->selectAll();
        QStringList disagreed;
        int seen = 0;
        QTimer sample;
        sample.setInterval(20);
        connect(&sample, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
            if (!box || !exchangeRunning())
                return;
            ++seen;
            const QString expected = QStringLiteral("删除记录 %1 / 3").arg(box->value());
            if (!box->labelText().startsWith(expected))
                disagreed << box->labelText() + QStringLiteral(" at ") + QString::number(box->value());
        });
        sample.start();
        window->deleteRecord();
        QVERIFY(seen > 0);
        QCOMPARE(disagreed, QStringList());
    }

    // A request that takes long: the progress box itself says so, no wait box opens over it, and
    // its one "取消" ends the whole run there, as the wait box's would.
    void progressBoxShowsTheWaitAndItsCancelEndsTheBatch() {
        open(sampleRecords());
        service.changeDelayMs = 2 * wait_box_delay_ms + 500;
        list()->selectAll();
        QString label;
        int waitBoxes = -1;
        Qt::WindowFlags flags;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
            if (!box || !box->labelText().contains(connectingText()))
                return;
            poll.stop();
            label = box->labelText();
            flags = box->windowFlags();
            waitBoxes = 0;
            for (QWidget *widget : QApplication::topLevelWidgets())
                waitBoxes += qobject_cast<WaitBox *>(widget) && widget->isVisible() ? 1 : 0;
            QTest::mouseClick(box->findChild<QPushButton *>(), Qt::LeftButton);
        });
        poll.start();
        window->disableRecord();
        QCOMPARE(label, QStringLiteral("禁用 0 / 2\n正在连接服务器…"));
        QCOMPARE(waitBoxes, 0);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // The cancelled request had gone out: it is counted apart from the failures, and the list
        // is fetched again to show what became of it.
        QCOMPARE(sent(server), (QStringList{"Status 101", "List"}));
        QCOMPARE(dialogs.informed(),
                 QStringList{
                     QStringLiteral("成功 0 条，失败 0 条，结果未知 1 条，未执行 1 条，1 条原已禁用\n@ A: 结果未知")});
    }

    void selectionIsKeptByIdAndTheFirstScrolledIntoView() {
        std::vector<Record> records;
        for (int i = 0; i < 300; ++i)
            records.push_back(numbered(i));
        open(records);
        const QStringList chosen{QStringLiteral("510"), QStringLiteral("799")};
        selectIds(chosen);
        // The service now lists them elsewhere: a new record comes first, one selected goes.
        {
            std::lock_guard<std::mutex> guard(service.lock);
            service.records.insert(service.records.begin() + 1, numbered(400));
            service.records.erase(service.records.begin() + 11); // 510
        }
        QTest::keyClick(list(), Qt::Key_F5);
        QCOMPARE(selectedIds(), QStringList{"799"});
        QTreeWidgetItem *first = list()->topLevelItem(window->recordList().selectedRow());
        QVERIFY(list()->viewport()->rect().intersects(list()->visualItemRect(first)));
        QCOMPARE(list()->currentItem(), first);
    }

    // Past 50,000 rows the list is handed over, searched and copied in parts, the window painting
    // between them: the rows, the kept selection and the copied text are the same as in one go.
    void largeListKeepsSelectionAndCopiesAcrossParts() {
        std::vector<Record> records;
        for (int i = 0; i < 120000; ++i)
            records.push_back(numbered(i));
        open(records);
        QCOMPARE(list()->topLevelItemCount(), 120000);
        // Each later record at row 1, as the service lists them.
        QCOMPARE(list()->topLevelItem(1)->text(0), QStringLiteral("120499"));
        QCOMPARE(list()->topLevelItem(119999)->text(0), QStringLiteral("501"));
        const QStringList chosen{QStringLiteral("500"), QStringLiteral("60500"), QStringLiteral("120499")};
        selectIds(chosen);
        QTest::keyClick(list(), Qt::Key_F5);
        QCOMPARE(selectedIds(), (QStringList{"500", "120499", "60500"}));

        QTest::keyClick(list(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(window->recordList().selectedRows().size(), 120000);
        QTest::keyClick(list(), Qt::Key_C, Qt::ControlModifier);
        const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 120000);
        QCOMPARE(lines.back(), QStringLiteral("501\t默认\thost1\tvalue 1\tA\t0\t600\t正常"));
        QTest::keyClick(list(), Qt::Key_F5);
        QCOMPARE(window->recordList().selectedRows().size(), 120000);

        window->findBar().open();
        typeText(window->findBar().textBox(), QStringLiteral("host119999"));
        QCOMPARE(column(*list(), 0), QStringList{"120499"});
        window->findBar().close();
        QCOMPARE(list()->topLevelItemCount(), 120000);
        // What was selected while it showed stays selected.
        QCOMPARE(selectedIds(), QStringList{"120499"});
    }

    void oneSelectedRowKeepsTheStatedMenuAndFlows() {
        open(sampleRecords());
        selectRow(*list(), 0);
        QCOMPARE(popupItems([this] { window->showRecordMenu(); }),
                 withZoneItems({QStringLiteral("修改记录"), QStringLiteral("删除记录"), QStringLiteral("禁用")}));
        QTest::keyClick(list(), Qt::Key_Delete);
        QCOMPARE(dialogs.shown.front().text, QStringLiteral("您确定删除 A 记录 @ 吗?"));
        QCOMPARE(dialogs.informed(), QStringList{QStringLiteral("删除记录成功")});
        QCOMPARE(sent(server), (QStringList{"Remove 101", "List"}));
        // With several rows, no modify: neither in the menu nor through the flow.
        list()->selectAll();
        window->openModifyDialog();
        QVERIFY(!window->modifyDialog());
    }

    void insertAndCtrlNOpenTheAddDialog() {
        open(sampleRecords());
        selectRow(*list(), 1);
        QTest::keyClick(list(), Qt::Key_Insert);
        QVERIFY(window->addDialog() && window->addDialog()->isVisible());
        QCOMPARE(client_state().add_domain_id, std::string("11"));
        window->addDialog()->close();
        QTest::keyClick(list(), Qt::Key_N, Qt::ControlModifier);
        QVERIFY(window->addDialog() && window->addDialog()->isVisible());
    }

    void cutCellsShowTheirTextAndAHeaderDividerFitsItsColumn() {
        Record longValue = sampleRecords()[0];
        // Service text that looks like markup is shown as the text it is.
        longValue.value =
            "v=DKIM1; k=rsa;  <a href=\"https://evil.example/\">p=MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQC5</a>";
        open({longValue});
        QTreeWidgetItem *row = list()->topLevelItem(0);
        auto tipAt = [this](const QRect &cell) {
            QToolTip::hideText();
            if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
                return QStringLiteral("(the last tip stayed)");
            QHelpEvent help(QEvent::ToolTip, cell.center(), list()->viewport()->mapToGlobal(cell.center()));
            QCoreApplication::sendEvent(list()->viewport(), &help);
            if (!QToolTip::isVisible())
                return QString();
            QTextDocument shown;
            shown.setHtml(QToolTip::text());
            return shown.toPlainText();
        };
        QCOMPARE(tipAt(list()->visualRect(list()->indexFromItem(row, 3))), QString::fromStdString(longValue.value));
        QCOMPARE(tipAt(list()->visualRect(list()->indexFromItem(row, 0))), QString());

        QHeaderView *header = list()->header();
        const int before = header->sectionSize(3);
        const QPoint divider(header->sectionViewportPosition(3) + before - 1, header->height() / 2);
        QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, divider);
        QVERIFY(header->sectionSize(3) > before);
        QCOMPARE(tipAt(list()->visualRect(list()->indexFromItem(row, 3))), QString());
    }

    // A right-to-left override or a terminal control in the service's text is shown as an escape,
    // in the list and in the questions; the dialogs and Ctrl+C keep the stored text.
    void controlsInServiceTextAreShownEscapedAndKeptAsStored() {
        Record spoof = numbered(1);
        spoof.name = "www\u202Emoc";
        spoof.value = "a\x1B[2Jb\\c";
        open({spoof});
        QTreeWidgetItem *row = list()->topLevelItem(0);
        QCOMPARE(row->text(2), QStringLiteral("www\\u202emoc"));
        QCOMPARE(row->text(3), QStringLiteral("a\\x1b[2Jb\\\\c"));
        selectRow(*list(), 0);
        QTest::keyClick(list(), Qt::Key_C, Qt::ControlModifier);
        QVERIFY(QGuiApplication::clipboard()->text().contains(QString::fromUtf8("\twww\u202Emoc\ta\x1B[2Jb\\c\t")));
        window->openModifyDialog();
        QCOMPARE(window->modifyDialog()->findChild<QLineEdit *>(QStringLiteral("编辑框_主机名"))->text(),
                 QString::fromUtf8("www\u202Emoc"));
        QCOMPARE(window->modifyDialog()->findChild<QLineEdit *>(QStringLiteral("编辑框_记录值"))->text(),
                 QString::fromUtf8("a\x1B[2Jb\\c"));
        window->modifyDialog()->close();
        dialogs.answers = {false};
        QTest::keyClick(list(), Qt::Key_Delete);
        QCOMPARE(dialogs.shown.at(0).text, QStringLiteral("您确定删除 A 记录 www\\u202emoc 吗?"));
        QCOMPARE(server.request_count(), size_t(0));
    }

    void captionShowsControlsEscaped() {
        client_state().domain_name = "evil\u202Emoc.example";
        open(sampleRecords());
        QCOMPARE(window->windowTitle(), QStringLiteral("Vexora 客户端  -  evil\\u202emoc.example"));
    }

    // The sort arrow leaves the 66 px "MX优先级" header's text whole: rendered with and without
    // the arrow, the text's pixels are the same and the arrow's touch none of them.
    void sortArrowLeavesTheHeaderTextWhole() {
        open(sampleRecords());
        QHeaderView *header = list()->header();
        const int mx = vexora::record_mx;
        QCOMPARE(header->sectionSize(mx), 66);
        // Where the font leaves no padding for the arrow (wine's, wider than the package's), the text
        // gives up room and is elided instead.
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        if (header->fontMetrics().horizontalAdvance(QStringLiteral("MX优先级")) + margin + margin / 2 + 5 > 65)
            QSKIP("this font leaves no room for the arrow beside the text");
        const QRect section(header->sectionViewportPosition(mx), 0, header->sectionSize(mx), header->height());
        const auto render = [&](bool text, bool arrow) {
            list()->headerItem()->setText(mx, text ? QStringLiteral("MX优先级") : QString());
            header->setSortIndicator(mx, Qt::DescendingOrder);
            header->setSortIndicatorShown(arrow);
            return header->viewport()->grab(section).toImage();
        };
        const QImage empty = render(false, false), plain = render(true, false), sorted = render(true, true);
        render(true, false);
        int ink = 0, arrow = 0, covered = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x) {
                const bool isInk = plain.pixel(x, y) != empty.pixel(x, y);
                const bool isArrow = sorted.pixel(x, y) != plain.pixel(x, y);
                ink += isInk;
                arrow += isArrow;
                covered += isInk && isArrow;
            }
        QVERIFY(ink > 0);
        QVERIFY(arrow > 0);
        QCOMPARE(covered, 0);
    }

    // The count keeps the room of its widest text: the field and the type box stand still.
    void findFieldsStandStillAsTheCountChanges() {
        std::vector<Record> records;
        for (int i = 0; i < 300; ++i)
            records.push_back(numbered(i));
        open(records);
        QTest::keyClick(list(), Qt::Key_F, Qt::ControlModifier);
        FindBar &bar = window->findBar();
        const auto laidOut = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); };
        laidOut();
        const QRect field = bar.textBox().geometry(), type = bar.typeBox()->geometry();
        QCOMPARE(bar.countLabel().text(), QStringLiteral("显示 300 / 300 条"));
        typeText(bar.textBox(), QStringLiteral("host1"));
        QVERIFY(bar.countLabel().text() != QStringLiteral("显示 300 / 300 条"));
        typeText(bar.textBox(), QStringLiteral("99"));
        QCOMPARE(bar.countLabel().text(), QStringLiteral("显示 1 / 300 条"));
        laidOut();
        QCOMPARE(bar.textBox().geometry(), field);
        QCOMPARE(bar.typeBox()->geometry(), type);
    }

    // Escape anywhere in the window closes an open find bar; it never closes the window.
    void escapeInTheListClosesTheFindBar() {
        open(sampleRecords());
        QTest::keyClick(list(), Qt::Key_F, Qt::ControlModifier);
        FindBar &bar = window->findBar();
        typeText(bar.textBox(), QStringLiteral("www"));
        QCOMPARE(list()->topLevelItemCount(), 1);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                          list()->visualItemRect(list()->topLevelItem(0)).center());
        QTest::keyClick(list(), Qt::Key_Escape);
        QVERIFY(!bar.isVisible());
        QCOMPARE(list()->topLevelItemCount(), 3);
        QTest::keyClick(list(), Qt::Key_Escape);
        QVERIFY(window->isVisible());
    }

    // A plan of 200,000 rows is made into rows while the windows go on painting: a timer is served
    // while the preview opens and while the removal box fills the list again.
    void largePreviewServesEventsWhileItFills() {
        vexora::RowTable listed;
        vexora::zone::ZoneRead file;
        for (int i = 0; i < 200000; ++i) {
            const std::string n = std::to_string(i);
            listed.append_row({std::to_string(1000 + i), "默认", "host" + n, "10.0.0.1", "A", "0", "600", "正常"});
            // Half change their value, half are hosts the zone does not have.
            file.records.push_back(
                {.host = (i % 2 ? "new" : "host") + n, .type = "A", .value = "10.0.0.2", .ttl = "600", .line = "默认"});
        }
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(5);
        ZonePreviewWindow preview(dialogs, QStringLiteral("导入区域文件"), planZone(std::move(listed), file),
                                  ZonePreviewWindow::Removal::offered);
        QVERIFY(ticks > 0);
        auto *changes = preview.findChild<QTreeWidget *>(QStringLiteral("变更列表"));
        QCOMPARE(changes->topLevelItemCount(), 200000);
        QCOMPARE(changes->topLevelItem(0)->text(4), QStringLiteral("10.0.0.1 → 10.0.0.2"));
        auto *prune = preview.findChild<QCheckBox *>(QStringLiteral("复选框_删除文件中没有的记录"));
        for (const auto &[checked, rows] : {std::pair(true, 300000), std::pair(false, 200000)}) {
            ticks = 0;
            prune->setChecked(checked);
            QVERIFY(ticks > 0);
            QCOMPARE(changes->topLevelItemCount(), rows);
        }
        QVERIFY(preview.canApply());
    }

    void mainWindowFindsDomainsByNameAndStatus() {
        std::vector<vexora::test::DomainEntry> domains = {
            {"1", "example.com"}, {"2", "example.net", "pause"}, {"3", "other.org"}};
        server.reply_body(vexora::test::domain_list_reply(domains));
        MainWindow main(dialogs, QStringLiteral("https://www.vexora.example/signup"));
        main.show();
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        client_state().account = "user@example.com";
        client_state().password = "secret";
        main.refreshDomains();
        auto *domainList = main.findChild<QTreeWidget *>(QStringLiteral("域名列表"));
        QTest::keyClick(domainList, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(!main.findBar().typeBox());
        typeText(main.findBar().textBox(), QStringLiteral("EXAMPLE"));
        QCOMPARE(column(*domainList, 0), (QStringList{"1", "2"}));
        main.findBar().textBox().clear();
        typeText(main.findBar().textBox(), QStringLiteral("暂停"));
        QCOMPARE(column(*domainList, 0), QStringList{"2"});
        QCOMPARE(main.findBar().countLabel().text(), QStringLiteral("显示 1 / 3 条"));
    }
};

QTEST_MAIN(ManyRowsTest)
#include "many_rows_test.moc"
