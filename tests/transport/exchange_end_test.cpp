// How an exchange ends: its limits, its cause when no reply arrived, a cancel from another thread,
// and the settings it refuses to run without.
#include "plain_http_listener.h"
#include "refused_port.h"
#include "scripted_server.h"
#include "test_pki.h"
#include "transport/curl_library.h"
#include "transport/exchange_cancel.h"
#include "transport/exchange_outcome.h"
#include "transport/exchange_seams.h"
#include "transport/web_request.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace vexora;
using vexora::test::RawRequest;
using vexora::test::ScriptedReply;
using vexora::test::ScriptedServer;
using vexora::test::TestPki;
using Fault = ScriptedReply::Fault;
using namespace std::chrono_literals;

namespace {

// Each test works on a server of its own and on transport settings that outlive the test. SetUp
// therefore saves the settings before the test body changes them and TearDown puts them back, so
// the short limits of one test don't carry over into the next.
class ExchangeEnd : public ::testing::Test {
protected:
    // Runs once, before the first SetUp, so whatever this does to the transport settings is part
    // of what each TearDown restores.
    static void SetUpTestSuite() { TestPki::trust_in_transport(); }
    void SetUp() override { m_saved = transport_settings(); }
    void TearDown() override { configure_transport(m_saved); }

    // Short limits, so a test sees each end in about a second.
    static void short_limits() {
        // Starts from the current settings and replaces four of them, which leaves the rest, such
        // as connection sharing, as they were.
        TransportSettings settings = transport_settings();
        settings.slow_window = 800ms;
        settings.min_bytes_per_second = 1024;
        settings.exchange_timeout = 3s;
        // Lies between the body sizes the failure cases use: 2000 bytes pass, 5000 are too many.
        settings.max_reply_bytes = 4096;
        configure_transport(settings);
    }

    // The last argument is the limit of the body poll. With -1 an empty reply is read once and not
    // polled again, so a failed exchange returns as soon as it has ended.
    static Bytes post(const std::string &url) { return web_request(url, "POST", {}, 0, {}, {}, "a=1", {}, -1); }

    // GoogleTest builds a new fixture object for each test, so request and connection counts start
    // at zero.
    ScriptedServer server;

private:
    TransportSettings m_saved;
};

// Sets the body and the fault; status, headers and framing keep their defaults, which callers
// change on the returned reply. The cases below expect status 200 wherever such a reply gets as
// far as its head.
ScriptedReply reply_of(std::string body, Fault fault = Fault::none) {
    ScriptedReply reply;
    reply.body = std::move(body);
    reply.fault = fault;
    return reply;
}

// The steady clock doesn't jump when the system time is adjusted, so the bounds checked against it
// hold.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// Runs one exchange per row and reads its outcome straight afterwards, since the next exchange
// replaces it. The result is an empty string in every row, so the outcome is what tells the causes
// apart.
TEST_F(ExchangeEnd, EachFailureKeepsItsCause) {
    short_limits();
    ScriptedServer rogue(TestPki::shared().issue({.untrusted = true}));
    test::PlainHttpListener plain;
    struct Case {
        const char *name;
        // A function rather than a string, because the rows share one server: each must install
        // its script when its turn comes. Scripting while the table is built would leave the last
        // script for all of them.
        std::function<std::string()> url; // scripts the server where it needs to
        ExchangeFailure failure;
        // 0 when no status line arrived. A status that did arrive is kept even if the body then
        // fails, as in the reset and too-large rows.
        long status;
        bool sent = true; // the request went out: what became of it is not known
    };
    const std::vector<Case> cases = {
        {"untrusted", [&] { return rogue.base_url(); }, ExchangeFailure::certificate_untrusted, 0, false},
        {"no such host", [] { return std::string("https://no-such-host.invalid/"); }, ExchangeFailure::host_not_found,
         0, false},
        {"refused", [] { return "https://127.0.0.1:" + std::to_string(test::refused_port()) + "/"; },
         ExchangeFailure::connection_refused, 0, false},
        {"plain http", [&] { return plain.base_url(); }, ExchangeFailure::address_refused, 0, false},
        {"closed after reading the request",
         [&] {
             server.script([](const RawRequest &) { return reply_of("", Fault::close_without_reply); });
             return server.base_url();
         },
         ExchangeFailure::connection_broken, 0},
        {"silent server",
         [&] {
             server.script([](const RawRequest &) { return reply_of("", Fault::stall_before_reply); });
             return server.base_url();
         },
         ExchangeFailure::timed_out, 0},
        {"reset",
         [&] {
             // The head goes out before the reset, so status 200 is known although the body is
             // lost.
             server.script([](const RawRequest &) { return reply_of(std::string(2000, 'x'), Fault::reset_mid_body); });
             return server.base_url();
         },
         ExchangeFailure::connection_broken, 200},
        {"too large, announced",
         [&] {
             // 5000 bytes are more than the 4096 allowed by short_limits().
             server.script([](const RawRequest &) { return reply_of(std::string(5000, 'x')); });
             return server.base_url();
         },
         ExchangeFailure::reply_too_large, 200},
        {"too large, chunked",
         [&] {
             server.script([](const RawRequest &) {
                 // Chunked framing announces no total, so the limit can only be noticed while
                 // bytes arrive: four pieces make 4000, still within 4096, and the fifth passes
                 // it.
                 ScriptedReply reply = reply_of(std::string(5000, 'x'));
                 reply.framing = ScriptedReply::Framing::chunked;
                 reply.drip_bytes = 1000;
                 return reply;
             });
             return server.base_url();
         },
         ExchangeFailure::reply_too_large, 200},
        {"empty body",
         [&] {
             server.script([](const RawRequest &) { return ScriptedReply{503, "", {}, {}}; });
             return server.base_url();
         },
         ExchangeFailure::empty_body, 503},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(post(c.url()), "");
        const ExchangeOutcome outcome = last_exchange_outcome();
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_EQ(outcome.http_status, c.status);
        EXPECT_EQ(outcome.request_sent, c.sent);
        // An empty body is a reply: the stated failure, not an unknown outcome.
        EXPECT_EQ(outcome_unknown(outcome), c.sent && c.failure != ExchangeFailure::empty_body);
        EXPECT_NE(describe_exchange_failure(outcome), "");
    }
    // Refused before the request: the untrusted server read none, the plain one was never reached.
    EXPECT_EQ(rogue.request_count(), 0u);
    // The http address is turned down before any connection is made, so not even an empty
    // connection reaches the listener.
    EXPECT_EQ(plain.connection_count(), 0);
    // A whole reply clears the cause of the one before.
    server.reply_body("<code>1</code>");
    EXPECT_EQ(post(server.base_url()), "<code>1</code>");
    EXPECT_EQ(last_exchange_outcome().failure, ExchangeFailure::none);
    EXPECT_EQ(describe_exchange_failure(last_exchange_outcome()), "");
}

TEST_F(ExchangeEnd, AReplyEndedByTheConnectionIsWholeOnlyAfterCloseNotify) {
    // Without a length or chunks, only TLS's close_notify tells the body's end from a connection
    // cut by an attacker or a server that died mid-reply. With either framing, a bare close after
    // the whole body is common and harmless.
    using Framing = ScriptedReply::Framing;
    struct Case {
        const char *name;
        Framing framing;
        // Whether the server says goodbye at the TLS level before it closes the connection.
        bool close_notify;
        bool kept;
    };
    const std::string body = std::string(3000, 'x');
    for (const Case c : {Case{"unframed, bare close", Framing::close, false, false},
                         Case{"unframed, close_notify", Framing::close, true, true},
                         Case{"length, bare close", Framing::length, false, true},
                         Case{"chunked, bare close", Framing::chunked, false, true}}) {
        SCOPED_TRACE(c.name);
        // The script refers to this row's c, so it must be replaced before a request of a later
        // row arrives.
        server.script([&](const RawRequest &) {
            ScriptedReply reply = reply_of(body);
            reply.framing = c.framing;
            reply.close_after = true;
            reply.close_notify = c.close_notify;
            reply.drip_bytes = 1000;
            return reply;
        });
        // A body that may have been cut is dropped whole: the caller gets 0 bytes, not the 3000
        // that did arrive.
        EXPECT_EQ(post(server.base_url()).size(), c.kept ? body.size() : 0u);
        EXPECT_EQ(last_exchange_outcome().failure, c.kept ? ExchangeFailure::none : ExchangeFailure::connection_broken);
    }
}

TEST_F(ExchangeEnd, SlowRepliesAreAbandonedAndFastOnesKept) {
    short_limits();
    TransportSettings settings = transport_settings();
    // The 4096 bytes of short_limits() would end the 15000 and 400000 byte replies for their size;
    // at 1 MiB only time can end them.
    settings.max_reply_bytes = 1 << 20;
    configure_transport(settings);
    struct Case {
        const char *name;
        size_t bytes, piece;
        int interval_ms;
        Fault fault;
        bool kept;
        // For the slow rows 1.8 s is the 0.8 s window plus a margin, and stays below the 3 s
        // exchange_timeout, so passing shows that the window ended them. The last row may take 4.5
        // s because the 3 s limit has to end it.
        double at_most_seconds;
    };
    // 800 ms at 1 KiB/s: every window must bring 819 bytes, counted from the moment the request
    // went out, so silence ends the exchange once one window has passed, not later.
    for (const Case c : {Case{"silence", 0, 0, 0, Fault::stall_before_reply, false, 1.8},
                         Case{"a burst, then silence", 4000, 0, 0, Fault::stall_mid_body, false, 1.8},
                         Case{"2 bytes a tenth of a second", 4000, 2, 100, Fault::none, false, 1.8},
                         Case{"10 KiB a second for 1.5 s", 15000, 1000, 100, Fault::none, true, 10},
                         Case{"fast enough, but longer than the whole exchange may take", 400000, 5000, 50, Fault::none,
                              false, 4.5}}) {
        SCOPED_TRACE(c.name);
        server.script([&](const RawRequest &) {
            ScriptedReply reply = reply_of(std::string(c.bytes, 'x'), c.fault);
            // Pieces and pauses set the rate. 2 bytes every 100 ms bring about 16 bytes per
            // window, far below 819. 1000 bytes every 100 ms bring about 8000 and finish in 1.5 s.
            // 5000 bytes every 50 ms are fast enough, but 80 pieces need about 4 s.
            reply.drip_bytes = c.piece;
            reply.drip_interval_ms = c.interval_ms;
            return reply;
        });
        const auto start = std::chrono::steady_clock::now();
        const Bytes reply = post(server.base_url());
        EXPECT_EQ(reply.size(), c.kept ? c.bytes : 0u);
        EXPECT_LT(seconds_since(start), c.at_most_seconds);
        if (!c.kept) {
            EXPECT_EQ(last_exchange_outcome().failure, ExchangeFailure::timed_out);
        }
    }
}

// Tries every redirect status against both an https and a plain http target; the reply's own body
// has to come back each time.
TEST_F(ExchangeEnd, RedirectIsTheResultAndNothingGoesElsewhere) {
    ScriptedServer target;
    target.reply_body("<code>1</code>");
    test::PlainHttpListener plain;
    for (const std::string &to : {target.base_url(), plain.base_url()})
        for (const int status : {301, 302, 303, 307, 308}) {
            SCOPED_TRACE(to + " " + std::to_string(status));
            // The base address ends in a slash and the request path starts with one, so the path's
            // first character is dropped: "/Record.Create" is appended as "Record.Create".
            server.script([&](const RawRequest &request) {
                return ScriptedReply{status, "moved", {"Location: " + to + request.path.substr(1)}, {}};
            });
            EXPECT_EQ(post(server.base_url() + "Record.Create"), "moved");
            EXPECT_EQ(last_exchange_outcome().http_status, status);
        }
    EXPECT_EQ(target.request_count(), 0u);
    // Counted besides the requests, because a connection opened without a request would already be
    // contact with the other server.
    EXPECT_EQ(target.connection_count(), 0u);
    EXPECT_EQ(plain.connection_count(), 0);
}

// The limits are left as they are here, so a stalled reply would hold the exchange far longer than
// the five seconds allowed below.
TEST_F(ExchangeEnd, CancelFromAnotherThreadEndsTheExchangeAtOnce) {
    server.script([](const RawRequest &) { return reply_of("", Fault::stall_before_reply); });
    ExchangeCancel cancel;
    // Has to be installed on the thread that runs the exchange, before it starts; the other thread
    // only touches the cancel object.
    ScopedExchangeCancel installed(cancel);
    std::thread canceller([&] {
        // Gives the request time to reach the server. A cancel before that would leave
        // request_count() at 0 and the outcome known.
        std::this_thread::sleep_for(300ms);
        cancel.cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(post(server.base_url()), "");
    // Taken before the join, so the time the other thread needs to finish isn't counted.
    const double took = seconds_since(start);
    canceller.join();
    EXPECT_EQ(last_exchange_outcome().failure, ExchangeFailure::cancelled);
    EXPECT_LT(took, 5.0) << "ended by the cancel, not by the 30 s limit";
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_TRUE(outcome_unknown(last_exchange_outcome())) << "cancelled after the request went out";

    // Still requested: the next exchange on this thread sends nothing.
    server.clear_requests();
    EXPECT_EQ(post(server.base_url()), "");
    EXPECT_EQ(last_exchange_outcome().failure, ExchangeFailure::cancelled);
    // Nothing was sent this time, so the outcome is known: the server can't have acted on it.
    EXPECT_FALSE(outcome_unknown(last_exchange_outcome()));
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(ExchangeEnd, CancelBelongsToTheThreadThatInstalledIt) {
    server.reply_body("ok");
    ExchangeCancel cancel;
    cancel.cancel();
    // Neither start value is what the test expects, so a worker that never stored its results
    // would fail the checks.
    Bytes on_worker = "unset";
    ExchangeFailure worker_failure = ExchangeFailure::other;
    std::thread worker([&] {
        ScopedExchangeCancel installed(cancel);
        on_worker = post(server.base_url());
        // Read on the worker, directly after its own exchange.
        worker_failure = last_exchange_outcome().failure;
    });
    worker.join();
    EXPECT_EQ(on_worker, "");
    EXPECT_EQ(worker_failure, ExchangeFailure::cancelled);
    EXPECT_EQ(post(server.base_url()), "ok") << "this thread has no cancel installed";
    // The one request is this thread's; the worker's exchange ended before sending.
    EXPECT_EQ(server.request_count(), 1u);
}

// An exchange that can't be given one of these options must not go out without it. Each pass has
// one option refused and must fail in setup.
TEST_F(ExchangeEnd, RefusedSecuritySettingSendsNothing) {
    server.reply_body("<code>1</code>");
    for (const CURLoption option : {CURLOPT_PROTOCOLS_STR, CURLOPT_FOLLOWLOCATION, CURLOPT_SSL_VERIFYPEER,
                                    CURLOPT_SSL_VERIFYHOST, CURLOPT_CAINFO_BLOB, CURLOPT_PROXY}) {
        SCOPED_TRACE(static_cast<int>(option));
        ExchangeSeams seam;
        seam.refuse_option = [option](int refused) { return refused == static_cast<int>(option); };
        // Lasts for one pass, so refusals don't add up and each option is shown to stop the
        // exchange by itself.
        ScopedExchangeSeams scoped(seam);
        EXPECT_EQ(post(server.base_url()), "");
        EXPECT_EQ(last_exchange_outcome().failure, ExchangeFailure::setup_failed);
    }
    // Checked once after the loop, so it covers the passes for all the options.
    EXPECT_EQ(server.connection_count(), 0u);
}

TEST(TransportLibrary, ThisLibcurlIsAccepted) {
    EXPECT_EQ(check_transport_library(), "");
}

// Hands transport_library_problem() made-up version data, so the verdict doesn't depend on the
// libcurl the test is linked with.
TEST(TransportLibrary, OldOrTlsLessLibrariesAreRefused) {
    curl_version_info_data info{};
    info.version = "7.84.0";
    // One byte each for major, minor and patch: 0x07, 0x54 and 0x00 are 7, 84 and 0. The accepted
    // 0x075500 below is 7.85.0.
    info.version_num = 0x075400;
    info.features = CURL_VERSION_SSL;
    EXPECT_EQ(transport_library_problem(&info), "libcurl 7.84.0 版本过旧: 需要 7.85 或更新的版本");
    info.version = "7.85.0";
    info.version_num = 0x075500;
    EXPECT_EQ(transport_library_problem(&info), "");
    // The version stays at the accepted 7.85.0, so the missing TLS flag is the only thing left to
    // object to.
    info.features = 0;
    EXPECT_EQ(transport_library_problem(&info), "libcurl 不支持 TLS: 无法建立 HTTPS 连接");
    EXPECT_NE(transport_library_problem(nullptr), "");
}
