#include "plain_http_listener.h"
#include "scripted_server.h"
#include "test_pki.h"
#include "transport/exchange_outcome.h"
#include "transport/exchange_seams.h"
#include "transport/pem_certificates.h"
#include "transport/web_request.h"

#include <gtest/gtest.h>

#include <iostream>

#ifdef _WIN32
#include <curl/curl.h>
#include <windows.h>

#include <wincrypt.h>
#endif

using namespace vexora;
using vexora::test::PlainHttpListener;
using vexora::test::RawRequest;
using vexora::test::ScriptedReply;
using vexora::test::ScriptedServer;
using vexora::test::TestPki;

namespace {

class WebRequestTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestPki::trust_in_transport(); }
    ScriptedServer server;
    std::string url(const std::string &path = "Domain.List") const { return server.base_url() + path; }
};

// Counts the reads and pauses of the body poll.
struct PollCounter {
    int reads = 0, pauses = 0;
    ScopedExchangeSeams seam{ExchangeSeams{[this] { ++reads; },
                                           [this](int value) {
                                               EXPECT_EQ(value, 1);
                                               ++pauses;
                                           },
                                           {},
                                           {}}};
};

} // namespace

TEST_F(WebRequestTest, PostsBodyAndTheThreeHeadersInOrder) {
    server.reply_body("<code>1</code>");
    const Bytes reply = web_request(url(), "POST", {}, 0, {}, {}, "a=1&b=%E4+x");
    EXPECT_EQ(reply, "<code>1</code>");
    ASSERT_EQ(server.request_count(), 1u);
    const RawRequest request = server.requests()[0];
    EXPECT_EQ(request.request_line, "POST /Domain.List HTTP/1.1");
    EXPECT_EQ(request.body, "a=1&b=%E4+x");
    std::vector<std::string> ours;
    for (const std::string &line : request.header_lines)
        if (line.rfind("Referer", 0) == 0 || line.rfind("Accept-Language", 0) == 0 ||
            line.rfind("Content-Type", 0) == 0)
            ours.push_back(line);
    // An empty referer still goes out, as an empty header line.
    EXPECT_EQ(ours, (std::vector<std::string>{"Referer:", "Accept-Language: zh-cn",
                                              "Content-Type: application/x-www-form-urlencoded"}));
    EXPECT_EQ(request.header("User-Agent"), nullptr);
    EXPECT_EQ(request.header("Cookie"), nullptr);
}

TEST_F(WebRequestTest, MethodDefaultsToGetAndRefererIsSentAsGiven) {
    server.reply_body("x");
    web_request(url());
    web_request(url(), "GET", {}, 0, {}, {}, {}, "https://from.example/");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    ASSERT_NE(requests[1].header("Referer"), nullptr);
    EXPECT_EQ(*requests[1].header("Referer"), "https://from.example/");
}

TEST_F(WebRequestTest, ErrorStatusBodyIsTheResult) {
    server.script([](const RawRequest &) { return ScriptedReply{500, "<error>busy</error>", {}, {}}; });
    EXPECT_EQ(web_request(url(), "POST"), "<error>busy</error>");
}

TEST_F(WebRequestTest, PollCountsFollowTheLimit) {
    server.reply_body(""); // a reply without a body reads as empty, every time
    struct Case {
        int limit, reads;
    };
    for (const Case c : {Case{3, 4}, Case{-1, 1}, Case{0, 10001}, Case{1, 2}}) {
        PollCounter counter;
        EXPECT_EQ(web_request(url(), "POST", {}, 0, {}, {}, {}, {}, c.limit), "");
        EXPECT_EQ(counter.reads, c.reads) << "limit " << c.limit;
        EXPECT_EQ(counter.pauses, c.reads) << "limit " << c.limit;
    }
    server.reply_body("body");
    PollCounter counter;
    EXPECT_EQ(web_request(url(), "POST"), "body");
    EXPECT_EQ(counter.reads, 1);
    EXPECT_EQ(counter.pauses, 0);
}

TEST_F(WebRequestTest, NoExchangeObjectMeansNothingSentAndNoPause) {
    int pauses = 0;
    ScopedExchangeSeams seam(ExchangeSeams{{}, [&](int) { ++pauses; }, [] { return false; }, {}});
    EXPECT_EQ(web_request(url(), "POST", {}, 0, {}, {}, "secret"), "");
    EXPECT_EQ(pauses, 0);
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(WebRequestTest, ConsecutiveExchangesReuseOneConnection) {
    server.reply_body("ok");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(web_request(url(), "POST", {}, 0, {}, {}, "n=" + std::to_string(i)), "ok");
    EXPECT_EQ(server.request_count(), 5u);
    EXPECT_EQ(server.connection_count(), 1u);

    // Without the share every exchange opens its own connection.
    TransportSettings settings = transport_settings();
    settings.share_connections = false;
    configure_transport(settings);
    for (int i = 0; i < 3; ++i)
        web_request(url(), "POST");
    settings.share_connections = true;
    configure_transport(settings);
    EXPECT_EQ(server.connection_count(), 4u);
}

TEST_F(WebRequestTest, ConnectionsOfTheirOwnResumeTheTlsSessionAndAreCounted) {
    server.reply_body("<code>1</code>");
    const std::int64_t opened = connections_opened();
    for (const ConnectionUse use : {ConnectionUse::own, ConnectionUse::own, ConnectionUse::reuse_without_resend,
                                    ConnectionUse::reuse_without_resend, ConnectionUse::own})
        EXPECT_EQ(web_request(url("Record.Create"), "POST", {}, 0, {}, {}, "a=1&b=2", {}, 0, use), "<code>1</code>");
    for (const RawRequest &request : server.requests())
        EXPECT_EQ(request.body, "a=1&b=2");
    // The third opens a connection that the fourth reuses; every later handshake resumes the first's session.
    EXPECT_EQ(server.connection_count(), 4u);
    EXPECT_EQ(server.resumed_count(), 3u);
    EXPECT_EQ(connections_opened() - opened, 4);
}

TEST_F(WebRequestTest, NoCookieSetByOneExchangeReachesTheNext) {
    server.script([](const RawRequest &) { return ScriptedReply{200, "ok", {"Set-Cookie: session=abc; Path=/"}, {}}; });
    web_request(url(), "POST");
    web_request(url(), "POST");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("Cookie"), nullptr);
}

TEST_F(WebRequestTest, ProxySettingsFollowTheRules) {
    // A proxy that wants credentials answers every CONNECT with a 407.
    PlainHttpListener proxy("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
    const std::string target = "https://api.vexora.example/Domain.List";
    // A ":" in the user name or the password survives: they are not split from one text.
    const std::string body = "login_name=demo&login_password=secret";
    web_request(target, "POST", "127.0.0.1", proxy.port(), "us:er", "p:w", body, {}, -1);
    web_request(target, "POST", "127.0.0.1", proxy.port(), {}, "ignored", body, {}, -1);
    const auto heads = proxy.received_by_connection();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0].rfind("CONNECT api.vexora.example:443 HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(heads[0].find("Proxy-Authorization: Basic dXM6ZXI6cDp3\r\n"), std::string::npos); // "us:er:p:w"
    EXPECT_EQ(heads[1].find("Proxy-Authorization"), std::string::npos);
    // The proxy gets a tunnel or nothing: the form, with its password, never reaches it in the clear.
    for (const std::string &head : heads) {
        EXPECT_EQ(head.find("login_"), std::string::npos) << head;
        EXPECT_EQ(head.find("secret"), std::string::npos) << head;
    }

    // No proxy host: no proxy, whatever the other proxy arguments say.
    server.reply_body("direct");
    EXPECT_EQ(web_request(url(), "POST", {}, proxy.port(), "user", "pw", "b"), "direct");
    EXPECT_EQ(proxy.connection_count(), 2);
}

TEST(ProxyAddress, PortZeroMeansEighty) {
    EXPECT_EQ(proxy_address("proxy.lan", 0), "proxy.lan:80");
    EXPECT_EQ(proxy_address("proxy.lan", 3128), "proxy.lan:3128");
}

#ifdef _WIN32
// A file of extra authorities adds to the Windows store: every authority of the store is written
// out ahead of it. (wine's root store is made from the host's and takes no additions, so a test
// cannot put an authority of its own there and connect.)
TEST(WindowsStore, EveryAuthorityOfTheStoreIsWrittenOut) {
    int in_store = 0;
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    ASSERT_NE(store, nullptr);
    for (PCCERT_CONTEXT cert = nullptr; (cert = CertEnumCertificatesInStore(store, cert)) != nullptr;)
        ++in_store;
    CertCloseStore(store, 0);

    const std::string pem = windows_root_certificates();
    int written = 0;
    for (size_t at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
         at = pem.find("-----BEGIN CERTIFICATE-----", at + 1))
        ++written;
    EXPECT_GT(in_store, 0);
    EXPECT_EQ(written, in_store);
    EXPECT_TRUE(pem_certificates_readable(pem));
}

// libcurl's default back end in the Windows build is Schannel. The ctest entry that runs this with
// no CURL_SSL_BACKEND sets VEXORA_EXPECT_SCHANNEL; the other runs pick OpenSSL and skip it.
// wine's Schannel accepts chains it must refuse, so this is an exchange, not a trust check, and
// by name: curl's Schannel matches a CA file's names against DNS names only.
TEST_F(WebRequestTest, SchannelIsTheDefaultAndCompletesAnExchange) {
    // libcurl names the back end in use plainly and the others in parentheses.
    const std::string backend = curl_version_info(CURLVERSION_NOW)->ssl_version;
    if (backend.find("Schannel") == std::string::npos || backend.find("(Schannel") != std::string::npos) {
        if (std::getenv("VEXORA_EXPECT_SCHANNEL"))
            FAIL() << "the TLS back end is " << backend;
        GTEST_SKIP() << "the TLS back end is " << backend;
    }
    server.reply_body("<code>1</code>");
    const std::string address = "https://localhost:" + std::to_string(server.port()) + "/Domain.List";
    std::string reply = web_request(address, "POST");
    // wine's Schannel now and then fails a handshake while other wine programs start beside it,
    // before any request is sent: one more try then, with the first failure's cause said.
    if (reply.empty() && server.request_count() == 0) {
        std::cerr << "first handshake failed: " << describe_exchange_failure(last_exchange_outcome()) << "\n";
        reply = web_request(address, "POST");
    }
    EXPECT_EQ(reply, "<code>1</code>") << describe_exchange_failure(last_exchange_outcome());
    EXPECT_EQ(server.request_count(), 1u);
}
#endif
