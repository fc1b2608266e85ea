// The list fills into the real list views of the desktop client, on the offscreen platform.
#include "api/call_api.h"
#include "api/client_state.h"
#include "api/list_domains.h"
#include "api/list_records.h"
#include "api/program_lifetime.h"
#include "api/record_match.h"
#include "api/record_operations.h"
#include "api/row_table.h"
#include "regex/regex_matcher.h"
#include "reply_generator.h"
#include "scripted_server.h"
#include "service_replies.h"
#include "silent_dialogs.h"
#include "test_pki.h"
#include "transport/web_request.h"
#include "ui/domain_window.h"
#include "ui/exchange_runner.h"
#include "ui/find_bar.h"
#include "ui/main_window.h"
#include "ui/tree_list_view.h"
#include "ui/zone_preview_window.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vexora;

namespace {

// Parse and fill into DomainWindow's record list, shown, up to the repaint after the fill.
void BM_TreeRecordFill(benchmark::State &state) {
    const std::string &reply = bench::cached_record_list_reply(state.range(0));
    SilentDialogs dialogs;
    test::ScriptedServer server;
    server.reply_body(test::code_reply("1"));
    set_api_base_address(server.base_url());
    client_state().account = "user@example.cn";
    client_state().password = "s3cret";
    client_state().domain_id = "1001";
    client_state().domain_name = "example.cn";
    DomainWindow window(dialogs);
    window.show();
    QCoreApplication::processEvents();
    TreeListView &list = window.recordList();
    for (auto _ : state) {
        state.PauseTiming();
        list.clear();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        fill_record_list(reply, list);
        QCoreApplication::processEvents();
    }
    if (list.rowCount() != state.range(0))
        state.SkipWithError("wrong row count");
}

// The domain list appends its rows: the same into MainWindow's list.
void BM_TreeDomainFill(benchmark::State &state) {
    const std::string &reply = bench::cached_domain_list_reply(state.range(0));
    SilentDialogs dialogs;
    MainWindow window(dialogs, QStringLiteral("https://www.vexora.example/signup"));
    window.show();
    QCoreApplication::processEvents();
    TreeListView &list = window.domainList();
    for (auto _ : state) {
        state.PauseTiming();
        list.clear();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        fill_domain_list(reply, list);
        QCoreApplication::processEvents();
    }
    if (list.rowCount() != state.range(0))
        state.SkipWithError("wrong row count");
}

const QString find_text = QStringLiteral("host77");

// The record rows of a reply, parsed once.
const RowTable &recordRows(int count) {
    static std::map<int, RowTable> tables;
    RowTable &table = tables[count];
    if (table.row_count() == 0)
        fill_record_list(bench::cached_record_list_reply(static_cast<size_t>(count)), table);
    return table;
}

// A record list as DomainWindow has it: its size, columns and view settings.
void setUpRecordTree(QTreeView &view, QWidget &window) {
    window.resize(622, 465);
    view.setParent(&window);
    view.setGeometry(8, 109, 600, 320);
    view.setRootIsDecorated(false);
    view.setUniformRowHeights(true);
    view.setAllColumnsShowFocus(true);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
}

// Types find_text and erases it again, one character a keystroke, each keystroke up to the
// repaint; iteration time is the mean keystroke, "max_ms" the slowest of the run.
template <class Keystroke> void typeAndErase(benchmark::State &state, Keystroke keystroke) {
    double slowest = 0;
    for (auto _ : state) {
        double total = 0;
        for (int i = 1; i <= 2 * find_text.size(); ++i) {
            const int length = i <= find_text.size() ? i : 2 * static_cast<int>(find_text.size()) - i;
            QElapsedTimer timer;
            timer.start();
            keystroke(find_text.left(length), i <= find_text.size());
            QCoreApplication::processEvents();
            const double seconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
            total += seconds;
            slowest = std::max(slowest, seconds);
        }
        state.SetIterationTime(total / (2 * static_cast<double>(find_text.size())));
    }
    state.counters["max_ms"] = slowest * 1e3;
}

// DomainWindow's list as far as the find bar and the sort go: the tree, its rows, shown.
struct RecordTreeWindow {
    QWidget window;
    QTreeWidget *tree = new QTreeWidget;
    TreeListView list{*tree};

    explicit RecordTreeWindow(const RowTable &rows) {
        setUpRecordTree(*tree, window);
        tree->setColumnCount(8);
        list.setFindColumns({record_match_columns.begin(), record_match_columns.end()}, 4);
        for (const RowTable::Row &row : rows.rows())
            list.append_row(row);
        list.end_fill();
    }
    void show() {
        window.show();
        QCoreApplication::processEvents();
    }
};

// The record list with its find bar, each keystroke typed into the bar's text box.
void BM_FindKeystroke(benchmark::State &state) {
    const int find_rows = static_cast<int>(state.range(0));
    RecordTreeWindow records(recordRows(find_rows));
    FindBar bar(*records.tree, records.list, {QStringLiteral("A"), QStringLiteral("MX")});
    records.show();
    bar.open();
    typeAndErase(state, [&](const QString &, bool typing) {
        if (typing)
            bar.textBox().insert(find_text.mid(bar.textBox().text().size(), 1));
        else
            bar.textBox().backspace();
    });
    if (records.list.rowCount() != find_rows)
        state.SkipWithError("rows lost");
}

// Qt's standard filter: a proxy over a QStandardItemModel with the same rows, every column,
// ASCII case ignored.
void BM_ProxyFilterKeystroke(benchmark::State &state) {
    const int find_rows = static_cast<int>(state.range(0));
    QWidget window;
    auto *view = new QTreeView;
    setUpRecordTree(*view, window);
    QStandardItemModel model(0, 8);
    for (const RowTable::Row &row : recordRows(find_rows).rows()) {
        QList<QStandardItem *> items;
        for (const std::string &cell : row)
            items << new QStandardItem(QString::fromStdString(cell));
        model.appendRow(items);
    }
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setFilterKeyColumn(-1);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    view->setModel(&proxy);
    window.show();
    QCoreApplication::processEvents();
    typeAndErase(state, [&](const QString &text, bool) { proxy.setFilterFixedString(text); });
    if (proxy.rowCount() != find_rows)
        state.SkipWithError("rows lost");
}

// A header click on the host name column, alternating the order, up to the repaint.
void BM_HeaderSort(benchmark::State &state) {
    RecordTreeWindow records(recordRows(static_cast<int>(state.range(0))));
    records.show();
    for (auto _ : state) {
        emit records.tree->header()->sectionClicked(2);
        QCoreApplication::processEvents();
    }
}

// The bare widget: QTreeWidget::sortItems over plain items with the same rows.
void BM_BareSortItems(benchmark::State &state) {
    QWidget window;
    auto *tree = new QTreeWidget;
    setUpRecordTree(*tree, window);
    tree->setColumnCount(8);
    QList<QTreeWidgetItem *> items;
    for (const RowTable::Row &row : recordRows(static_cast<int>(state.range(0))).rows()) {
        auto *item = new QTreeWidgetItem;
        for (size_t i = 0; i < row.size(); ++i)
            item->setText(static_cast<int>(i), QString::fromStdString(row[i]));
        items << item;
    }
    tree->addTopLevelItems(items);
    window.show();
    QCoreApplication::processEvents();
    Qt::SortOrder order = Qt::AscendingOrder;
    for (auto _ : state) {
        tree->sortItems(2, order);
        QCoreApplication::processEvents();
        order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
}

// The service for the opening benchmarks: Record.List answers that many records.
test::ScriptedServer &recordServer(int records) {
    static std::map<int, std::unique_ptr<test::ScriptedServer>> servers;
    std::unique_ptr<test::ScriptedServer> &server = servers[records];
    if (!server) {
        server = std::make_unique<test::ScriptedServer>();
        server->reply_body(bench::cached_record_list_reply(static_cast<size_t>(records)));
    }
    return *server;
}

// Opening a domain of open_rows records as "管理域名" does: the window made and shown, its
// list fetched over HTTPS, read and filled, up to the repaint.
void BM_OpenDomainWindow(benchmark::State &state) {
    const int open_rows = static_cast<int>(state.range(0));
    SilentDialogs dialogs;
    set_api_base_address(recordServer(open_rows).base_url());
    client_state().account = "user@example.cn";
    client_state().password = "s3cret";
    client_state().domain_id = "1001";
    client_state().domain_name = "example.cn";
    for (auto _ : state) {
        auto window = std::make_unique<DomainWindow>(dialogs);
        window->show();
        QCoreApplication::processEvents();
        state.PauseTiming();
        if (window->recordList().rowCount() != open_rows)
            state.SkipWithError("wrong row count");
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// The first peer of the opening: the curl program posting the same request for the same list.
void BM_CurlFetchRecords(benchmark::State &state) {
    const std::string url = recordServer(static_cast<int>(state.range(0))).base_url() + "Record.List";
    const std::string ca = test::TestPki::shared().ca_file();
    const char *const argv[] = {
        "curl",      "-s",
        "-o",        "/dev/null",
        "--cacert",  ca.c_str(),
        "-H",        "Referer;",
        "-d",        "login_email=user%40example.cn&login_password=s3cret&format=xml&domain_id=1001",
        url.c_str(), nullptr};
    for (auto _ : state) {
        pid_t child = 0;
        int status = 0;
        if (posix_spawnp(&child, "curl", nullptr, nullptr, const_cast<char *const *>(argv), environ) != 0 ||
            waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
}

// The second peer: the bare widget filled with the same rows (already read), up to the repaint.
void BM_BareTreeFill(benchmark::State &state) {
    const int open_rows = static_cast<int>(state.range(0));
    const RowTable &rows = recordRows(open_rows);
    QWidget window;
    auto *tree = new QTreeWidget;
    setUpRecordTree(*tree, window);
    tree->setColumnCount(8);
    window.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        QList<QTreeWidgetItem *> items;
        items.reserve(open_rows);
        for (const RowTable::Row &row : rows.rows()) {
            auto *item = new QTreeWidgetItem;
            for (size_t i = 0; i < row.size(); ++i)
                item->setText(static_cast<int>(i), QString::fromStdString(row[i]));
            items << item;
        }
        tree->addTopLevelItems(items);
        QCoreApplication::processEvents();
        state.PauseTiming();
        tree->clear();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// At 100,000 records and at the sandbox's default limit.
BENCHMARK(BM_OpenDomainWindow)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlFetchRecords)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTreeFill)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindKeystroke)->Arg(100000)->Arg(200000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProxyFilterKeystroke)->Arg(100000)->Arg(200000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeaderSort)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSortItems)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The longest time the GUI thread leaves a 5 ms timer unanswered while act runs and the window
// repaints after it: what a user feels as a freeze.
qint64 longestGap(const std::function<void()> &act) {
    qint64 longest = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
    tick.start();
    act();
    longest = std::max(longest, sinceTick.restart());
    QCoreApplication::processEvents();
    return std::max(longest, sinceTick.elapsed());
}

// The longest time the GUI thread does not answer a 5 ms timer while an exchange waits a second
// for the server's reply (the wait box appears meanwhile).
void BM_GuiGapDuringStalledExchange(benchmark::State &state) {
    test::ScriptedServer server;
    server.script([](const test::RawRequest &) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        test::ScriptedReply reply;
        reply.body = "<code>1</code>";
        return reply;
    });
    set_api_base_address(server.base_url());
    QWidget window;
    window.show();
    qint64 longest = 0;
    for (auto _ : state)
        longest = std::max(longest, longestGap([&] { runExchange(&window, [] { return remove_record("1", "2"); }); }));
    state.counters["longest_gap_ms"] = static_cast<double>(longest);
}
BENCHMARK(BM_GuiGapDuringStalledExchange)->Iterations(3)->Unit(benchmark::kMillisecond);

// The sandbox's default limit: a seeded domain of 199,998 records and its two own.
constexpr int gap_rows = 200000;

enum GapAction : int64_t {
    refresh_all_selected,
    copy_all_rows,
    delete_all_until_question,
    ready_find,
    open_domain,
    widening_keystrokes,
    select_all_rows,
};

// The user's actions on DomainWindow at gap_rows records, each iteration's longest GUI-thread gap
// in "longest_gap_ms" (the slowest of the iterations) and "median_gap_ms".
void BM_ActionGap(benchmark::State &state) {
    static test::ScriptedServer server;
    static const bool replying = (server.reply_body(bench::cached_record_list_reply(gap_rows)), true);
    (void)replying;
    SilentDialogs dialogs;
    set_api_base_address(server.base_url());
    client_state().account = "user@example.cn";
    client_state().password = "s3cret";
    client_state().domain_id = "1001";
    client_state().domain_name = "example.cn";
    std::unique_ptr<DomainWindow> window;
    const auto open = [&] {
        window = std::make_unique<DomainWindow>(dialogs);
        window->show();
    };
    const auto tree = [&] { return window->findChild<QTreeWidget *>(QStringLiteral("记录列表")); };
    // Ctrl+A, as a user selects every row.
    const auto selectAll = [&] {
        QKeyEvent keys(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
        QCoreApplication::sendEvent(tree(), &keys);
    };
    const GapAction action = static_cast<GapAction>(state.range(0));
    if (action != open_domain) {
        open();
        QCoreApplication::processEvents();
    }
    std::vector<double> gaps;
    for (auto _ : state) {
        qint64 gap = 0;
        switch (action) {
        case refresh_all_selected:
            selectAll();
            gap = longestGap([&] { window->refreshRecords("1001"); });
            break;
        case copy_all_rows: {
            selectAll();
            QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
            gap = longestGap([&] { QCoreApplication::sendEvent(tree(), &copy); });
            break;
        }
        case delete_all_until_question:
            selectAll();
            gap = longestGap([&] { window->deleteRecord(); });
            break;
        case ready_find:
            gap = longestGap([&] { window->findBar().open(); });
            state.PauseTiming();
            window->findBar().close();
            window->recordList().setFindColumns({record_match_columns.begin(), record_match_columns.end()},
                                                record_type);
            state.ResumeTiming();
            break;
        case open_domain:
            gap = longestGap(open);
            state.PauseTiming();
            window.reset();
            QCoreApplication::processEvents();
            state.ResumeTiming();
            break;
        case select_all_rows:
            tree()->clearSelection();
            QCoreApplication::processEvents();
            gap = longestGap(selectAll);
            break;
        case widening_keystrokes: {
            // Typing find_text and erasing it again, each keystroke: those that let more rows back
            // in hand the tree most of the 200,000 rows.
            FindBar &bar = window->findBar();
            bar.open();
            for (const QChar c : find_text)
                gap = std::max(gap, longestGap([&] { bar.textBox().insert(QString(c)); }));
            while (!bar.textBox().text().isEmpty())
                gap = std::max(gap, longestGap([&] { bar.textBox().backspace(); }));
            bar.close();
            break;
        }
        }
        gaps.push_back(static_cast<double>(gap));
    }
    if (window && window->recordList().allRowCount() != gap_rows)
        state.SkipWithError("wrong row count");
    std::sort(gaps.begin(), gaps.end());
    state.counters["longest_gap_ms"] = gaps.empty() ? 0 : gaps.back();
    state.counters["median_gap_ms"] = gaps.empty() ? 0 : gaps[gaps.size() / 2];
}
BENCHMARK(BM_ActionGap)
    ->ArgNames({"action"})
    ->DenseRange(refresh_all_selected, select_all_rows)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// An import of gap_rows records against as many listed: half of them change value, the other half
// are new hosts, so that ticking the removal box adds as many removals.
PlannedZone largeImportPlan() {
    RowTable listed;
    zone::ZoneRead file;
    for (int i = 0; i < gap_rows; ++i) {
        const std::string n = std::to_string(i);
        listed.append_row({std::to_string(1000 + i), "默认", "host" + n, "10.0.0.1", "A", "0", "600", "正常"});
        zone::ZoneRecord record{.host = "host" + n, .type = "A", .value = "10.0.0.2", .ttl = "600", .line = "默认"};
        if (i % 2 == 1)
            record.host = "new" + n;
        file.records.push_back(std::move(record));
    }
    return planZone(std::move(listed), file);
}

// The preview of largeImportPlan: opening it (range 0) and ticking then clearing its removal box
// (1), the longest GUI-thread gap of each iteration in "longest_gap_ms" (the slowest).
void BM_PreviewGap(benchmark::State &state) {
    SilentDialogs dialogs;
    std::unique_ptr<ZonePreviewWindow> preview;
    // The plan is moved in, as the import hands over the one it made off the GUI thread.
    PlannedZone planned = largeImportPlan();
    const auto open = [&] {
        preview = std::make_unique<ZonePreviewWindow>(dialogs, QStringLiteral("导入区域文件"), std::move(planned),
                                                      ZonePreviewWindow::Removal::offered);
        preview->show();
    };
    if (state.range(0) == 1) {
        open();
        QCoreApplication::processEvents();
    }
    qint64 longest = 0;
    for (auto _ : state) {
        if (state.range(0) == 0) {
            longest = std::max(longest, longestGap(open));
            state.PauseTiming();
            preview.reset();
            planned = largeImportPlan();
            QCoreApplication::processEvents();
            state.ResumeTiming();
            continue;
        }
        auto *prune = preview->findChild<QCheckBox *>(QStringLiteral("复选框_删除文件中没有的记录"));
        for (const bool checked : {true, false})
            longest = std::max(longest, longestGap([&] { prune->setChecked(checked); }));
    }
    state.counters["longest_gap_ms"] = static_cast<double>(longest);
}
BENCHMARK(BM_PreviewGap)->ArgNames({"toggle"})->DenseRange(0, 1)->Iterations(3)->Unit(benchmark::kMillisecond);

// DomainWindow's refetch of a large list over HTTPS up to the repaint: through the worker thread
// as the window does it (1), against the same operation filling the tree on the GUI thread (0).
void BM_RecordRefetch(benchmark::State &state) {
    const std::string &reply = bench::cached_record_list_reply(static_cast<size_t>(state.range(1)));
    test::ScriptedServer server;
    server.reply_body(reply);
    set_api_base_address(server.base_url());
    client_state().account = "user@example.cn";
    client_state().password = "s3cret";
    client_state().domain_id = "1001";
    SilentDialogs dialogs;
    DomainWindow window(dialogs);
    window.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        if (state.range(0) == 1)
            window.refreshRecords("1001");
        else
            list_records("1001", window.recordList());
        QCoreApplication::processEvents();
    }
    if (window.recordList().rowCount() != state.range(1))
        state.SkipWithError("wrong row count");
}
BENCHMARK(BM_RecordRefetch)
    ->ArgNames({"worker", "records"})
    ->Args({0, 100000})
    ->Args({1, 100000})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_TreeRecordFill)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeDomainFill)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    const ProgramLifetime objects(CoreDumps::allowed);
    QApplication app(argc, argv);
    test::TestPki::trust_in_transport();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
