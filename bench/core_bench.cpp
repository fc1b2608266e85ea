// The core under measurement: the two list reads, their peers over the same text, and the
// exchange with and without the process-wide connection sharing.
#include "api/call_api.h"
#include "api/client_state.h"
#include "api/list_domains.h"
#include "api/list_records.h"
#include "api/program_lifetime.h"
#include "api/row_table.h"
#include "refused_port.h"
#include "regex/regex_matcher.h"
#include "reply_generator.h"
#include "scripted_server.h"
#include "service_replies.h"
#include "test_pki.h"
#include "transport/web_request.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace vexora;
using vexora::test::ScriptedServer;
using vexora::test::TestPki;

namespace {

ScriptedServer &server() {
    static ScriptedServer instance;
    return instance;
}

void log_in() {
    client_state().account = "user@example.cn";
    client_state().password = "s3cret";
}

// Parse and row fill alone: the reply text through shared_matcher into a plain row table.
void BM_RecordParseRows(benchmark::State &state) {
    const std::string &reply = bench::cached_record_list_reply(state.range(0));
    RowTable table;
    for (auto _ : state) {
        table.clear();
        fill_record_list(reply, table);
    }
    if (table.row_count() != state.range(0))
        state.SkipWithError("wrong row count");
    state.SetBytesProcessed(state.iterations() * reply.size());
}

// The whole operation: request, real TLS on loopback, decode, result code, parse, rows.
void BM_RecordListHttps(benchmark::State &state) {
    server().reply_body(bench::cached_record_list_reply(state.range(0)));
    set_api_base_address(server().base_url());
    RowTable table;
    for (auto _ : state) {
        log_in();
        if (!list_records("1001", table) || table.row_count() != state.range(0))
            state.SkipWithError("list_records failed");
        server().clear_requests();
    }
}

// The record pattern as the peers' engines take it: the same elements and lazy contents, without
// the atomic groups and backtracking verbs that guard ours against broken replies. On the sound
// replies measured here it reads the same rows.
constexpr const char *peer_record_pattern =
    "<id>(\\S*?)</id>\\s*<name>(\\S*?)</name>\\s*<line>(\\S*?)</line>\\s*<type>(\\S*?)</type>\\s*"
    "<ttl>(\\S*?)</ttl>\\s*<value>([^\\r\\n]*?)</value>\\s*<mx>(\\S*?)</mx>\\s*<enabled>(\\S*?)</enabled>";

// The same rows through std::regex (ECMAScript, case ignored) over the same text.
void BM_StdRegexRows(benchmark::State &state) {
    const std::string &reply = bench::cached_record_list_reply(state.range(0));
    const std::regex pattern(peer_record_pattern, std::regex::ECMAScript | std::regex::icase);
    RowTable table;
    for (auto _ : state) {
        table.clear();
        for (std::sregex_iterator it(reply.begin(), reply.end(), pattern), end; it != end; ++it) {
            const std::smatch &m = *it;
            const int r = table.insert_row(1, m[1].str());
            table.set_cell(r, 1, unwrap_cdata(m[3].str()));
            table.set_cell(r, 2, m[2].str());
            table.set_cell(r, 3, unwrap_cdata(m[6].str()));
            table.set_cell(r, 4, m[4].str());
            table.set_cell(r, 5, m[7].str());
            table.set_cell(r, 6, m[5].str());
            table.set_cell(r, 7, m[8].str() == "1" ? "正常" : "禁用");
        }
    }
    if (table.row_count() != state.range(0))
        state.SkipWithError("wrong row count");
}

// The floor: one pass of memmem counting "<id>".
void BM_MemmemFloor(benchmark::State &state) {
    const std::string &reply = bench::cached_record_list_reply(state.range(0));
    for (auto _ : state) {
        size_t count = 0;
        const char *p = reply.data(), *end = reply.data() + reply.size();
        while (const void *at = memmem(p, end - p, "<id>", 4)) {
            ++count;
            p = static_cast<const char *>(at) + 4;
        }
        benchmark::DoNotOptimize(count);
    }
}

void BM_DomainScanRows(benchmark::State &state) {
    const std::string &reply = bench::cached_domain_list_reply(state.range(0));
    RowTable table;
    for (auto _ : state) {
        table.clear();
        fill_domain_list(reply, table);
    }
    if (table.row_count() != state.range(0))
        state.SkipWithError("wrong row count");
}

void BM_DomainListHttps(benchmark::State &state) {
    server().reply_body(bench::cached_domain_list_reply(state.range(0)));
    set_api_base_address(server().base_url());
    RowTable table;
    for (auto _ : state) {
        log_in();
        if (!list_domains(table) || table.row_count() != state.range(0))
            state.SkipWithError("list_domains failed");
        server().clear_requests();
    }
}

// 100 call_api exchanges of a list in a row (changes never reuse a connection); argument 1: the
// process-wide sharing, 0: fresh handles.
void BM_CallApi100(benchmark::State &state) {
    server().reply_body(test::code_reply("1"));
    set_api_base_address(server().base_url());
    TransportSettings settings = transport_settings();
    const TransportSettings saved = settings;
    settings.share_connections = state.range(0) != 0;
    configure_transport(settings);
    log_in();
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i)
            if (call_api("Domain.List").empty())
                state.SkipWithError("no reply");
        server().clear_requests();
    }
    configure_transport(saved);
}

struct EasyDeleter {
    void operator()(CURL *h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

size_t keep(char *data, size_t size, size_t count, void *user) {
    static_cast<std::string *>(user)->append(data, size * count);
    return size * count;
}

// The floor of the exchange: one easy handle kept and reused for the same 100 POSTs.
void BM_ReusedHandle100(benchmark::State &state) {
    const std::string url = server().base_url() + "Domain.List";
    const std::string body = request_body("user@example.cn", "s3cret", {});
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    CURL *h = easy.get();
    // The same authorities as the client's exchanges: the system's store, then the test CA.
    char *system_file = nullptr;
    curl_easy_getinfo(h, CURLINFO_CAINFO, &system_file);
    std::ostringstream system_store;
    if (system_file)
        system_store << std::ifstream(system_file, std::ios::binary).rdbuf();
    std::string ca = system_store.str();
    if (!ca.empty() && ca.back() != '\n')
        ca += '\n';
    ca += TestPki::shared().ca_pem();
    curl_blob blob{const_cast<char *>(ca.data()), ca.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, "Referer;"));
    curl_slist_append(headers.get(), "Accept-Language: zh-cn");
    curl_slist_append(headers.get(), "Content-Type: application/x-www-form-urlencoded");
    curl_slist_append(headers.get(), "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    std::string reply;
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            reply.clear();
            if (curl_easy_perform(h) != CURLE_OK || reply.empty())
                state.SkipWithError("no reply");
        }
        server().clear_requests();
    }
}

// Runs a program to its end with its output thrown away; its exit status, or -1.
int run_program(const std::vector<std::string> &arguments, const std::vector<std::string> &environment) {
    std::vector<char *> argv, envp;
    std::vector<std::string> args = arguments, env = environment;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// One whole start of a program that posts Domain.List to the test server, timed from spawn to exit.
void time_runs(benchmark::State &state, const std::vector<std::string> &arguments,
               const std::vector<std::string> &environment) {
    server().reply_body(test::domain_list_reply({{"1001", "example.cn"}, {"1002", "example.org"}}));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (run_program(arguments, environment) != 0)
            state.SkipWithError("the program failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        server().clear_requests();
    }
}

// vexora-cli domains, its extra authority the test CA, added to the system's store.
void BM_CliDomainsStart(benchmark::State &state) {
    const char *path = std::getenv("PATH");
    time_runs(state, {VEXORA_CLI_PATH, "domains"},
              {"VEXORA_API_BASE_ADDRESS=" + server().base_url(), "VEXORA_CA_BUNDLE=" + TestPki::shared().ca_file(),
               "VEXORA_ACCOUNT=user@example.cn", "VEXORA_PASSWORD=s3cret", std::string("PATH=") + (path ? path : "")});
}

// The peer: curl making the same POST with the same headers, trusting the test CA.
void BM_CurlDomainsStart(benchmark::State &state) {
    const char *path = std::getenv("PATH");
    time_runs(state,
              {"curl", "-s", "-o", "/dev/null", "--cacert", TestPki::shared().ca_file(), "-H", "Referer;", "-H",
               "Accept-Language: zh-cn", "-H", "Content-Type: application/x-www-form-urlencoded", "--data-binary",
               request_body("user@example.cn", "s3cret", {}), server().base_url() + "Domain.List"},
              {std::string("PATH=") + (path ? path : "")});
}

// An exchange that gets no reply: connection refused, the default poll limit.
void BM_NoReplyRefused(benchmark::State &state) {
    set_api_base_address("https://127.0.0.1:" + std::to_string(test::refused_port()) + "/");
    log_in();
    for (auto _ : state)
        if (!call_api("Domain.List").empty())
            state.SkipWithError("a reply from a closed port");
}

BENCHMARK(BM_RecordParseRows)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordListHttps)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdRegexRows)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemmemFloor)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DomainScanRows)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DomainListHttps)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallApi100)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReusedHandle100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoReplyRefused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CliDomainsStart)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlDomainsStart)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace

// "--write-replies DIR" writes the generated replies for the peers in other languages.
int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-replies") == 0) {
        std::ofstream(std::string(argv[2]) + "/record_pattern.txt", std::ios::binary) << peer_record_pattern;
        for (size_t n : {1000, 10000, 100000})
            std::ofstream(std::string(argv[2]) + "/records_" + std::to_string(n) + ".xml", std::ios::binary)
                << bench::cached_record_list_reply(n);
        return 0;
    }
    const ProgramLifetime objects(CoreDumps::allowed);
    TestPki::trust_in_transport();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
