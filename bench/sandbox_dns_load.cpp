// The sandbox's API while its name server is asked 1,000 queries a second, against the API alone
// (arguments: queries a second, rounds, records of the large zone):
// the answer time of Record.List and of Record.Create (into the zone the queries ask about, whose
// served copy each change renews); and the time from Record.Create's "1" to the new TXT value in
// a DNS answer.
#include "sandbox_client.h"

#include <ldns/ldns.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using vexora::bench::SandboxClient;
using vexora::test::SandboxProcess;
using Clock = std::chrono::steady_clock;

namespace {

std::string query_wire(const std::string &name, ldns_rr_type type) {
    ldns_pkt *query = nullptr;
    // The flags argument is 0, so the query does not ask for recursion.
    ldns_pkt_query_new_frm_str(&query, name.c_str(), type, LDNS_RR_CLASS_IN, 0);
    ldns_pkt_set_id(query, static_cast<std::uint16_t>(std::rand()));
    std::uint8_t *wire = nullptr;
    std::size_t size = 0;
    ldns_pkt2wire(&wire, query, &size);
    std::string out(reinterpret_cast<const char *>(wire), size);
    // ldns allocates the wire buffer with malloc and leaves it to the caller, so it is freed here
    // once its bytes have been copied into the string.
    std::free(wire);
    ldns_pkt_free(query);
    return out;
}

int udp_socket_to(int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connecting a UDP socket sends nothing; it fixes the peer, so plain send and recv work and
    // the kernel passes on only datagrams from that address and port.
    connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    return fd;
}

// Queries at a steady rate over names of the demo and the large zone (present, missing, several
// types) until stopped; the count of answers received.
struct QueryLoad {
    // The load thread and the measuring thread both use these three without a lock, hence the
    // atomics.
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0}, answered{0};
    std::thread thread;

    QueryLoad(int port, int per_second) {
        // The thread captures this and starts in the constructor body, when the flag and both
        // counters are already initialized.
        thread = std::thread([this, port, per_second] {
            const int fd = udp_socket_to(port);
            std::vector<std::string> queries;
            // All 600 datagrams are built before the first send, so that encoding does not disturb
            // the pace. At 1,000 queries a second the list repeats every 0.6 s, with the same
            // message ids.
            for (int i = 0; i < 200; ++i) {
                queries.push_back(query_wire("host" + std::to_string(i * 37) + ".large-zone.example", LDNS_RR_TYPE_A));
                queries.push_back(query_wire("missing" + std::to_string(i) + ".large-zone.example", LDNS_RR_TYPE_A));
                queries.push_back(query_wire("vexora-demo.com", i % 2 ? LDNS_RR_TYPE_MX : LDNS_RR_TYPE_TXT));
            }
            // At 1,000 queries a second the gap is 1,000,000 ns. per_second is the divisor and
            // must be above zero.
            const auto gap = std::chrono::nanoseconds(1000000000 / per_second);
            auto next = Clock::now();
            char reply[2048];
            for (std::size_t i = 0; !stop; ++i) {
                send(fd, queries[i % queries.size()].data(), queries[i % queries.size()].size(), 0);
                ++sent;
                // The deadline advances from the previous deadline and not from the current time,
                // so a late turn is made up by sending the next queries without a wait and the
                // average rate holds.
                next += gap;
                while (Clock::now() < next) {
                    pollfd ready{fd, POLLIN, 0};
                    // Rounding up keeps a remainder such as 0.3 ms from becoming a zero timeout
                    // that would spin. The clock may pass the deadline after the loop's check, and
                    // a negative timeout would make poll wait without end, so the value is held at
                    // 0 or more.
                    const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
                    if (poll(&ready, 1, static_cast<int>(std::max<long long>(left, 0))) == 1 &&
                        recv(fd, reply, sizeof reply, 0) > 0)
                        ++answered;
                }
            }
            close(fd);
        });
    }
    ~QueryLoad() {
        // The thread looks at the flag once per query, so the join waits for about one gap at
        // most. It must finish before the members it uses are destroyed.
        stop = true;
        thread.join();
    }
};

struct Times {
    double median_ms = 0, p99_ms = 0;
};

Times summary(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    // Without this check the index below would read from an empty vector; no samples give zeros.
    if (samples.empty())
        return {};
    // With 400 samples these are the sorted entries 200 and 396; with 100 they are 50 and 99, so
    // there the p99 is the slowest sample.
    return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

// Record.List of the demo domain and Record.Create into the large zone, one after the other.
std::pair<Times, Times> api_times(SandboxClient &api, const std::string &demo, const std::string &large, int rounds,
                                  int &serial) {
    std::vector<double> lists, creates;
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        api.post("Record.List", {{"domain_id", demo}});
        lists.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        start = Clock::now();
        // serial belongs to the caller and runs on between calls, so no host name repeats: with
        // 400 rounds the first call creates load0 to load399 and the second load400 to load799.
        api.post("Record.Create", {{"domain_id", large},
                                   {"sub_domain", "load" + std::to_string(serial++)},
                                   {"record_type", "A"},
                                   {"record_line", "默认"},
                                   {"value", "192.0.2.1"},
                                   {"mx", "0"},
                                   {"ttl", "600"}});
        creates.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // The pause lies outside both timed spans; it spreads the rounds over a longer stretch of
        // the query load.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {summary(lists), summary(creates)};
}

// From Record.Create's reply to the first DNS answer holding the value, asked at once and again
// every 100 µs until it is there.
Times create_to_served(SandboxClient &api, const std::string &demo, int port, int rounds) {
    const int fd = udp_socket_to(port);
    std::vector<double> samples;
    for (int i = 0; i < rounds; ++i) {
        const std::string host = "_acme-challenge.t" + std::to_string(i);
        // Each round has its own host and value, so an answer that contains the value can only
        // come from the record just created. The value is far below the 255 bytes of one TXT
        // string and therefore stands unbroken in the raw packet, where the loop below searches
        // for it.
        const std::string value = "token-" + std::to_string(i) + "-" + std::to_string(std::rand());
        if (!api.post("Record.Create", {{"domain_id", demo},
                                        {"sub_domain", host},
                                        {"record_type", "TXT"},
                                        {"record_line", "默认"},
                                        {"value", value},
                                        {"mx", "0"},
                                        {"ttl", "120"}}))
            continue;
        // The clock starts once the confirming reply has been read, so the creation itself is not
        // counted; a create that was not confirmed adds no sample.
        const auto confirmed = Clock::now();
        const std::string query = query_wire(host + ".vexora-demo.com", LDNS_RR_TYPE_TXT);
        for (;;) {
            send(fd, query.data(), query.size(), 0);
            pollfd ready{fd, POLLIN, 0};
            char reply[2048];
            ssize_t got = 0;
            // The timeout of one second covers a lost datagram: the loop then simply asks again.
            // Message ids are not compared, so a late answer to an earlier turn counts too if it
            // holds the value.
            if (poll(&ready, 1, 1000) == 1 && (got = recv(fd, reply, sizeof reply, 0)) > 0 &&
                std::string_view(reply, static_cast<std::size_t>(got)).find(value) != std::string_view::npos)
                break;
            // This sleep is part of the measured time, so a result is only as fine as the pause
            // plus one query's round trip.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - confirmed).count());
    }
    close(fd);
    return summary(samples);
}

} // namespace

int main(int argc, char **argv) {
    const int per_second = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 400;
    const std::string seeded = argc > 3 ? argv[3] : "10000";
    curl_global_init(CURL_GLOBAL_DEFAULT);
    {
        // Room for the creates of both runs beside the seeded records.
        const std::string room = std::to_string(std::atol(seeded.c_str()) + 2 + 2 * rounds);
        SandboxProcess sandbox({"--dns-port", "0", "--seed-records", seeded, "--max-records", room});
        SandboxClient api(sandbox);
        api.post("Domain.List", {});
        std::string demo, large;
        for (std::size_t at = 0; (at = api.reply().find("<item>", at)) != std::string::npos; ++at) {
            const std::string item = api.reply().substr(at, api.reply().find("</item>", at) - at);
            const auto field = [&item](const char *name) {
                const std::size_t start = item.find(std::string("<") + name + ">") + std::strlen(name) + 2;
                return item.substr(start, item.find("</", start) - start);
            };
            if (field("name") == "vexora-demo.com")
                demo = field("id");
            if (field("name") == "large-zone.example")
                large = field("id");
        }
        int serial = 0;
        const auto [list_alone, create_alone] = api_times(api, demo, large, rounds, serial);
        std::pair<Times, Times> loaded;
        long sent = 0, answered = 0;
        {
            QueryLoad load(sandbox.dns_port(), per_second);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            loaded = api_times(api, demo, large, rounds, serial);
            sent = load.sent, answered = load.answered;
        }
        const Times served = create_to_served(api, demo, sandbox.dns_port(), 100);
        std::printf("sandbox API answer time (ms, median / p99), %d rounds, zone of %s + 2 records:\n", rounds,
                    seeded.c_str());
        std::printf("  Record.List (15 records)   alone %6.2f / %6.2f   with %d DNS queries/s %6.2f / %6.2f\n",
                    list_alone.median_ms, list_alone.p99_ms, per_second, loaded.first.median_ms, loaded.first.p99_ms);
        std::printf("  Record.Create (large zone) alone %6.2f / %6.2f   with %d DNS queries/s %6.2f / %6.2f\n",
                    create_alone.median_ms, create_alone.p99_ms, per_second, loaded.second.median_ms,
                    loaded.second.p99_ms);
        std::printf("  DNS queries sent %ld, answered %ld\n", sent, answered);
        std::printf("Record.Create's \"1\" to the TXT answered by the sandbox's DNS (ms, median / p99): %.3f / %.3f\n",
                    served.median_ms, served.p99_ms);
    }
    curl_global_cleanup();
}
