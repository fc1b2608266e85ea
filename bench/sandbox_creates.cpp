// Record creates per second that the sandbox answers, with its zones in memory and with every
// change committed to a state file first: several clients at once, each on a kept connection.
#include "sandbox_client.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using vexora::bench::SandboxClient;
using vexora::test::SandboxProcess;
using vexora::test::TestPki;

namespace {

// One client: its own domain (the duplicate check runs over the domain's records), then count
// creates on one kept connection; the creates the sandbox confirmed.
int run_client(const SandboxProcess &sandbox, int client, int count) {
    SandboxClient api(sandbox);
    if (!api.post("Domain.Create", {{"domain", "bench-" + std::to_string(client) + ".example"}}))
        return 0;
    const std::string domain = api.first("id");
    int confirmed = 0;
    for (int i = 0; i < count; ++i) {
        char host[16];
        std::snprintf(host, sizeof host, "h%d", i);
        confirmed += api.post("Record.Create", {{"domain_id", domain},
                                                {"sub_domain", host},
                                                {"record_type", "A"},
                                                {"record_line", "默认"},
                                                {"value", "192.0.2.1"},
                                                {"mx", "0"},
                                                {"ttl", "600"}});
    }
    return confirmed;
}

double creates_per_second(std::vector<std::string> args, int clients, int each) {
    SandboxProcess sandbox(std::move(args));
    std::vector<int> confirmed(clients);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] { confirmed[c] = run_client(sandbox, c, each); });
    for (std::thread &thread : threads)
        thread.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int total = 0;
    for (const int n : confirmed)
        total += n;
    if (total != clients * each)
        std::fprintf(stderr, "only %d of %d creates were confirmed\n", total, clients * each);
    return total / seconds;
}

} // namespace

int main(int argc, char **argv) {
    const int clients = argc > 1 ? std::atoi(argv[1]) : 8;
    const int each = argc > 2 ? std::atoi(argv[2]) : 2000;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::string state = TestPki::shared().folder() + "/bench-state.db";
    const double memory = creates_per_second({}, clients, each);
    const double kept = creates_per_second({"--state", state}, clients, each);
    std::printf("sandbox Record.Create, %d clients x %d creates on kept connections:\n", clients, each);
    std::printf("  state in memory:    %8.0f creates/s\n", memory);
    std::printf("  --state (SQLite):   %8.0f creates/s (%.0f%% of memory)\n", kept, 100 * kept / memory);
    curl_global_cleanup();
}
