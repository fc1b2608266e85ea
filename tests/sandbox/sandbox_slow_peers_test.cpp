// Peers that are slow, silent, many or malformed: none of them keeps the sandbox from answering
// a new client, and each is closed once its time is up.

#include "raw_https.h"
#include "raw_tls.h"
#include "sandbox_fixture.h"

#include "address_sanitizer.h"
#include "api/form_encoding.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <sstream>
#include <thread>

namespace vexora::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The test holds hundreds of connections open at once.
void raise_descriptor_limit() {
    // Lifting the soft limit up to the hard one needs no privilege. The change holds for the rest
    // of the test process, and a child process inherits it at its start, so the limit has to go up
    // before the sandbox is created for the server to have it too.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

// extra_headers is spliced in front of Content-Length as it stands, so a value has to consist of
// whole fields, each with its own \r\n.
std::string list_request(const SandboxProcess &sandbox, const std::string &extra_headers = {}) {
    const std::string body = request_body(sandbox.account(), sandbox.password(), {});
    return "POST /Domain.List HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
           extra_headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The time a fresh client waits for the domain list.
std::chrono::milliseconds time_to_answer(const SandboxProcess &sandbox, long &status) {
    // The clock runs over the whole of raw_https and not just the wait for the reply, so a delay
    // in being accepted counts too.
    const auto start = Clock::now();
    status =
        raw_https(sandbox.base_url() + "Domain.List", "POST", request_body(sandbox.account(), sandbox.password(), {}))
            .status;
    // The cast cuts off fractions: 999.7 ms becomes 999 and still passes a bound of 1000 ms.
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Holds 300 silent and 20 trickling connections open, measures a fresh client among them, then
// waits past the time limit and checks that the server has closed all 320. A last client shows
// that it still answers afterwards.
TEST(SandboxSlowPeers, TricklingAndSilentConnectionsDoNotDelayOthersAndAreClosed) {
    raise_descriptor_limit();
    SandboxProcess sandbox;
    const int port = port_of(sandbox.base_url());
    const std::string request = list_request(sandbox);
    // The 4 steps over the blank line itself: the first head bytes are the complete headers, and
    // the body starts at offset head.
    const size_t head = request.find("\r\n\r\n") + 4;

    std::vector<std::unique_ptr<TcpConnection>> silent;
    // These are bare TCP connections that send nothing, so they do not even begin a TLS handshake.
    for (int i = 0; i < 300; ++i) {
        silent.push_back(std::make_unique<TcpConnection>(port));
        ASSERT_TRUE(silent.back()->ok()) << i;
    }
    // Ten send their headers and ten their body, one byte every 500 ms: each byte comes in
    // time for a per-read timeout, never for the whole request's.
    std::vector<std::unique_ptr<TlsConnection>> headers, bodies;
    for (int i = 0; i < 10; ++i) {
        headers.push_back(std::make_unique<TlsConnection>(port));
        bodies.push_back(std::make_unique<TlsConnection>(port));
        ASSERT_TRUE(headers.back()->ok() && bodies.back()->ok());
        // With its headers complete, the server knows the Content-Length and waits for body bytes.
        // The connections in headers have sent nothing of their request yet.
        ASSERT_TRUE(bodies.back()->send(request.substr(0, head)));
    }
    // Taken once every held connection is open, so a point 5.5 s after it lies more than 5 s after
    // the start of each.
    const auto started = Clock::now();
    std::atomic<bool> trickling = true;
    std::thread trickle([&] {
        // In 5.5 s about eleven bytes go out per connection, far fewer than the headers hold, so
        // the header senders do not complete a request by themselves.
        for (size_t at = 0; trickling && at < head; ++at) {
            for (int i = 0; i < 10; ++i) {
                // The results go unchecked because the server is expected to close these
                // connections while the loop still writes to them.
                headers[i]->send(request.substr(at, 1));
                bodies[i]->send(request.substr(head + at, 1));
            }
            // The 500 ms pause is cut into 50 naps of 10 ms, so that the thread notices a cleared
            // trickling soon and join does not wait out a full pause.
            for (int wait = 0; trickling && wait < 50; ++wait)
                std::this_thread::sleep_for(10ms);
        }
    });

    long status = 0;
    const auto waited = time_to_answer(sandbox, status);
    EXPECT_EQ(status, 200);
    // An answer that had to wait for a held connection to run out its 5 s would take far longer
    // than this bound.
    EXPECT_LT(waited, 1000ms);
    RecordProperty("answer_ms_with_320_held", std::to_string(waited.count()));

    // Every held connection is closed once its 5 s are up, trickling or not.
    std::this_thread::sleep_until(started + 5500ms);
    // The trickling thread is still at work during these checks, so bytes that keep coming must
    // not put off the close.
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(headers[i]->closed_within(1500ms)) << "headers " << i;
        EXPECT_TRUE(bodies[i]->closed_within(1500ms)) << "body " << i;
    }
    trickling = false;
    // The thread uses local variables by reference and has to end before they do. Destroying a
    // std::thread that was not joined would also terminate the program.
    trickle.join();
    int closed = 0;
    // The 5 s passed long ago, so a short wait per connection is enough. Counting gives one result
    // for the 300 instead of a failure for each.
    for (auto &connection : silent)
        closed += connection->closed_within(100ms);
    EXPECT_EQ(closed, 300);
    // time_to_answer writes status, and && evaluates its left side first, so the comparison with
    // 200 sees the new value.
    EXPECT_EQ(time_to_answer(sandbox, status) < 1000ms && status == 200, true);
    const std::string log = sandbox.log();
    // The line names the path, which the body senders had sent in full. The header senders had
    // come only about as far as "POST /Domai" when their time ran out.
    EXPECT_NE(log.find(" POST /Domain.List - HTTP 408\n"), std::string::npos) << log.substr(0, 2000);
}

// Each client gets its answer on a connection it then keeps, as a browser or libcurl would.
TEST(SandboxSlowPeers, HundredsOfClientsAtOnceThatKeepTheirConnectionsAreAllAnswered) {
    raise_descriptor_limit();
    SandboxProcess sandbox;
    const int port = port_of(sandbox.base_url());
    const std::string request = list_request(sandbox);
    // A sanitized sandbox starts its threads and handshakes several times slower: at 500 at once
    // some miss their own header time on a busy machine, which is the bound working, not a fault.
    constexpr int clients = address_sanitizer ? 200 : 500;
    std::vector<std::unique_ptr<TlsConnection>> connections(clients);
    std::vector<int> first(clients), second(clients);
    std::vector<Clock::time_point> answered(clients), answered_again(clients);
    std::barrier start(clients + 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            connections[i] = std::make_unique<TlsConnection>(port);
            if (connections[i]->ok() && connections[i]->send(request))
                first[i] = connections[i]->read_reply(60s);
            answered[i] = Clock::now();
            // The kept connection still serves a second request, sent within its idle time whatever
            // the other clients are doing.
            if (first[i] == 200 && connections[i]->send(request))
                second[i] = connections[i]->read_reply(60s);
            answered_again[i] = Clock::now();
        });
    start.arrive_and_wait();
    const auto began = Clock::now();
    for (std::thread &thread : threads)
        thread.join();
    int ok = 0, ok_again = 0;
    auto last = began;
    for (int i = 0; i < clients; ++i) {
        ok += first[i] == 200;
        ok_again += second[i] == 200;
        last = std::max(last, answered[i]);
    }
    EXPECT_EQ(ok, clients);
    EXPECT_EQ(ok_again, clients);
    // How long it took is the benchmark's to judge; here it is only recorded.
    RecordProperty("all_answered_ms",
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(last - began).count()));

    // A kept connection left idle is closed after 5 s, not before, counted from its last answer (the
    // other threads may end well after it).
    const auto idle_from = answered_again[0];
    EXPECT_FALSE(connections[0]->closed_within(
        std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(idle_from + 4s - Clock::now()))));
    EXPECT_TRUE(connections[0]->closed_within(10s));
    EXPECT_GT(Clock::now() - idle_from, 4500ms);
}

// Beyond the bound, a client waits to be accepted and is served once a place is free.
TEST(SandboxSlowPeers, ConnectionsBeyondTheBoundWaitToBeAccepted) {
    SandboxProcess sandbox({"--max-connections", "3"});
    const int port = port_of(sandbox.base_url());
    std::vector<std::unique_ptr<TcpConnection>> silent;
    for (int i = 0; i < 3; ++i)
        silent.push_back(std::make_unique<TcpConnection>(port));
    // Gives the server time to accept the three silent connections, so that they fill all places
    // before the measured client arrives.
    std::this_thread::sleep_for(200ms);
    long status = 0;
    const auto waited = time_to_answer(sandbox, status);
    EXPECT_EQ(status, 200);
    // The silent connections are about 0.2 s old here, so a place should come free after some 4.8
    // s. The bounds of 3 and 8 s leave room around that, while a server that ignored the limit
    // would answer at once.
    EXPECT_GT(waited, 3s) << "served only when a silent connection's time was up";
    EXPECT_LT(waited, 8s);
}

// The bytes go out exactly as written. They are a std::string because some cases contain a NUL.
struct MalformedCase {
    const char *label;
    std::string bytes;
    int status; // 0: closed without a reply
};

TEST(SandboxSlowPeers, MalformedRequestsAreRefusedAndTheServerGoesOn) {
    SandboxProcess sandbox;
    const int port = port_of(sandbox.base_url());
    const std::string good = list_request(sandbox);
    const std::string body = request_body(sandbox.account(), sandbox.password(), {});
    // Ends after the Host field without the blank line, so a case can append more fields and has
    // to end the headers itself.
    const std::string post = "POST /Domain.List HTTP/1.1\r\nHost: a\r\n";
    const std::string with_body = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::string many_headers = post;
    for (int i = 0; i < 101; ++i)
        many_headers += "X-" + std::to_string(i) + ": 1\r\n";
    // The body in two chunks, the first with the extension, and the trailer fields.
    const std::string chunks = post + "Transfer-Encoding: chunked\r\n\r\n";
    // first_size is written unchanged but has to mean 5 for a valid request, since five bytes
    // follow. The rest is sized in hexadecimal: a body of 40 bytes leaves 35, written as 23. The
    // trailer brings its own line ends.
    const auto chunked_with = [&](const std::string &first_size, const std::string &trailer = {}) {
        return first_size + "\r\n" + body.substr(0, 5) + "\r\n" +
               (std::stringstream() << std::hex << body.size() - 5).str() + "\r\n" + body.substr(5) + "\r\n0\r\n" +
               trailer + "\r\n";
    };
    const std::string chunked = chunked_with("5;name=value");
    // Each byte its own chunk with a long extension: little data, much framing.
    std::string padded;
    // One body byte costs 2011 bytes on the wire, so some 33 chunks pass 64 KiB of extensions
    // while the data stays tiny.
    for (const char c : body)
        padded += "1;pad=" + std::string(2000, 'x') + "\r\n" + c + "\r\n";
    padded += "0\r\n\r\n";
    std::string long_trailer;
    // Twenty fields of about 4000 bytes make some 80,000, over the 65,536 allowed in all though no
    // single one is large.
    for (int i = 0; i < 20; ++i)
        long_trailer += "X-" + std::to_string(i) + ": " + std::string(4000, 't') + "\r\n";
    std::string bare_lf = good;
    // Drops the \r of the first pair left and searches again. The body moves forward with each
    // removal, so its position is looked up anew every round.
    for (size_t at; (at = bare_lf.find("\r\n")) != std::string::npos && at < bare_lf.find(body);)
        bare_lf.erase(at, 1);
    // Unusual but valid requests stand among the malformed ones and expect 200, so a stricter
    // parser fails here as well as a laxer one. Limits are passed by little where it matters:
    // chunk size 10001 is hexadecimal for 65,537, one byte over 64 KiB. Text with a NUL is given
    // with its length, or the string would end there.
    const std::vector<MalformedCase> cases = {
        {"not HTTP", "HELLO\r\n\r\n", 400},
        {"two blanks in the request line", "POST  /Domain.List HTTP/1.1\r\nHost: a\r\n\r\n", 400},
        {"no Host in HTTP/1.1", "POST /Domain.List HTTP/1.1\r\n" + with_body, 400},
        {"two Host fields", post + "Host: b\r\n" + with_body, 400},
        {"HTTP/2.0 in text", "POST /Domain.List HTTP/2.0\r\nHost: a\r\n\r\n", 505},
        {"HTTP/1.1 spelt otherwise", "POST /Domain.List http/1.1\r\nHost: a\r\n\r\n", 400},
        {"target not a path", "POST * HTTP/1.1\r\nHost: a\r\n\r\n", 400},
        {"field without colon", post + "Broken\r\n\r\n", 400},
        {"blank before the colon", post + "Content-Type : text/plain\r\n\r\n", 400},
        {"folded field", post + "X-A: 1\r\n  continued\r\n\r\n", 400},
        {"NUL in a field", post + std::string("X-A: a\0b\r\n\r\n", 12), 400},
        {"length not a number", post + "Content-Length: 12a\r\n\r\n", 400},
        {"negative length", post + "Content-Length: -1\r\n\r\n", 400},
        {"two lengths", post + "Content-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
        {"chunked body", chunks + chunked, 200},
        {"chunked body with extensions and trailer", chunks + chunked_with("5;a;b=\"q \\\" ;\" ; c = d", "X-T: 1\r\n"),
         200},
        {"chunked and a length", post + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n" + chunked, 400},
        {"chunk size not hexadecimal", chunks + "zz\r\nab\r\n0\r\n\r\n", 400},
        {"chunk without its line end", chunks + "2\r\nabc\r\n0\r\n\r\n", 400},
        {"chunk size after a blank", chunks + chunked_with(" 5"), 400},
        {"bare CR in a chunk extension", chunks + chunked_with("5;a=b\rc"), 400},
        {"NUL in a chunk extension", chunks + chunked_with(std::string("5;a=b\0c", 7)), 400},
        {"extension without a name", chunks + chunked_with("5;=b"), 400},
        {"extension with an open quote", chunks + chunked_with("5;a=\"b"), 400},
        {"folded trailer", chunks + chunked_with("5", "X-T: 1\r\n  folded\r\n"), 400},
        {"NUL in a trailer", chunks + chunked_with("5", std::string("X-T: a\0b\r\n", 11)), 400},
        {"trailer without a colon", chunks + chunked_with("5", "X-T\r\n"), 400},
        {"chunks over 64 KiB", chunks + "10001\r\n", 413},
        {"chunk extensions over 64 KiB in all", chunks + padded, 413},
        {"trailers over 64 KiB in all", chunks + chunked_with("5", long_trailer), 413},
        {"gzip coding", post + "Transfer-Encoding: gzip\r\n\r\n", 501},
        {"length over 64 KiB", post + "Content-Length: 70000\r\n\r\n", 413},
        {"length past any size", post + "Content-Length: 99999999999999999999\r\n\r\n", 400},
        {"headers over 16 KiB", post + "X-A: " + std::string(17 * 1024, 'a') + "\r\n\r\n", 431},
        {"101 header fields", many_headers + "\r\n", 431},
        {"closed in the middle of the body", post + "Content-Length: 100\r\n\r\nlogin", 0},
        {"bare LF line ends", bare_lf, 200},
        {"absolute target", "POST https://127.0.0.1/Domain.List HTTP/1.1\r\nHost: a\r\n" + with_body, 200},
        {"query after the method", "POST /Domain.List?x=1 HTTP/1.1\r\nHost: a\r\n" + with_body, 200},
        {"HTTP/1.0 without Host", "POST /Domain.List HTTP/1.0\r\n" + with_body, 200},
        {"expects 100-continue", post + "Expect: 100-continue\r\n" + with_body, 200},
        {"empty lines before the request line", "\r\n\n" + good, 200},
    };
    for (const MalformedCase &c : cases) {
        TlsConnection connection(port);
        ASSERT_TRUE(connection.ok()) << c.label;
        // The result is left aside because the server may refuse an oversized request and close
        // before it has taken every byte. The reply decides.
        connection.send(c.bytes);
        if (c.status == 0) {
            // The client goes away; nothing may be left waiting on its behalf.
            continue;
        }
        EXPECT_EQ(connection.read_reply(3s), c.status) << c.label;
        // After a refusal the end of the bad message is uncertain, and leftover bytes on an open
        // connection could be read as another request.
        if (c.status != 200) {
            EXPECT_TRUE(connection.closed_within(1s)) << c.label << ": a refused connection is closed";
        }
    }

    // Requests in one write are answered in turn.
    TlsConnection pipelined(port);
    pipelined.send(good + good + "\r\n" + good);
    EXPECT_EQ(pipelined.read_reply(3s), 200);
    EXPECT_EQ(pipelined.read_reply(3s), 200);
    EXPECT_EQ(pipelined.read_reply(3s), 200) << "a stray line end between two requests";

    // Not TLS at all, and a TLS record of garbage: the connection goes, the server stays.
    TcpConnection plain(port);
    plain.send(good);
    // The bound lies below the 5 s limit, so the close has to come from the failed handshake and
    // not from time running out.
    EXPECT_TRUE(plain.closed_within(3s));
    TcpConnection garbage(port);
    // The length is passed because the literal contains a zero byte, at which a plain C string
    // would end.
    garbage.send(std::string("\x16\x03\x01\x00\x05\xff\xff\xff\xff\xff", 10));
    EXPECT_TRUE(garbage.closed_within(3s));

    long status = 0;
    EXPECT_LT(time_to_answer(sandbox, status), 1000ms);
    EXPECT_EQ(status, 200);
}

} // namespace
} // namespace vexora::test
