// The list fills into the real list views of the desktop client, on the offscreen platform.
#include "api/call_api.h"
#include "api/client_state.h"
#include "api/list_domains.h"
#include "api/list_records.h"
#include "domain_window.h"
#include "main_window.h"
#include "regex/regex_matcher.h"
#include "reply_generator.h"
#include "scripted_server.h"
#include "test_pki.h"
#include "transport/web_request.h"
#include "tree_list_view.h"
#include "user_dialogs.h"

#include <benchmark/benchmark.h>

#include <QApplication>

using namespace vexora;

namespace {

class SilentDialogs : public UserDialogs {
public:
    void inform(QWidget *, const QString &) override {}
    bool ask(QWidget *, const QString &) override { return false; }
    void reportLoginFailure(QWidget *) override {}
    std::optional<QString> askDomainName(QWidget *) override { return std::nullopt; }
    void openSignupPage(QWidget *, const QString &) override {}
};

// Parse and fill into DomainWindow's record list, shown, up to the repaint after the fill.
void BM_TreeRecordFill(benchmark::State &state) {
    const std::string &reply = bench::cached_record_list_reply(state.range(0));
    SilentDialogs dialogs;
    test::ScriptedServer server;
    server.reply_body("<code>1</code>");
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
    const std::string reply = bench::domain_list_reply(state.range(0));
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

BENCHMARK(BM_TreeRecordFill)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeDomainFill)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    CurlGlobal curl;
    QApplication app(argc, argv);
    create_shared_matcher();
    test::TestPki::trust_in_transport();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    destroy_shared_matcher();
    return 0;
}
