// No byte of a request may reach a plain-HTTP listener or another host: not through the base
// address, not through any kind of redirect.
#include "fault_fixture.h"
#include "plain_http_listener.h"
#include "scripted_server.h"

namespace vexora::test {
namespace {

using PlainHttp = FaultTest;

TEST_F(PlainHttp, HttpBaseAddressSendsNothing) {
    PlainHttpListener listener;
    expect_no_reply_everywhere(listener.base_url());
    EXPECT_EQ(listener.connection_count(), 0);
    EXPECT_EQ(listener.received(), "");
}

TEST_F(PlainHttp, RedirectToHttpIsNotFollowed) {
    PlainHttpListener listener;
    for (const int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        ScriptedServer server;
        server.script([&](const RawRequest &request) {
            ScriptedReply reply;
            reply.status = status;
            reply.extra_header_lines = {"Location: " + listener.base_url() + request.path.substr(1)};
            return reply;
        });
        expect_no_reply_everywhere(server.base_url());
        EXPECT_EQ(server.request_count(), 5u);
    }
    EXPECT_EQ(listener.connection_count(), 0);
    EXPECT_EQ(listener.received(), "");
}

TEST_F(PlainHttp, RedirectToHttpsIsNotFollowedEither) {
    // Following a 307 re-posts the body, password included, to whatever host it names.
    ScriptedServer target;
    target.reply_body("<code>1</code>");
    ScriptedServer server;
    server.script([&](const RawRequest &request) {
        ScriptedReply reply;
        reply.status = 307;
        reply.extra_header_lines = {"Location: " + target.base_url() + request.path.substr(1)};
        return reply;
    });
    expect_no_reply_everywhere(server.base_url());
    EXPECT_EQ(target.connection_count(), 0u);
}

} // namespace
} // namespace vexora::test
