// Connections that fail before, during or instead of a reply.
#include "fault_fixture.h"
#include "refused_port.h"
#include "scripted_server.h"

namespace vexora::test {
namespace {

using ConnectionFaults = FaultTest;

TEST_F(ConnectionFaults, RefusedConnectionIsNoReply) {
    expect_no_reply_everywhere("https://127.0.0.1:" + std::to_string(test::refused_port()) + "/");
}

TEST_F(ConnectionFaults, BrokenRepliesAreNoReplyNeverAPartOne) {
    TransportSettings settings = transport_settings();
    settings.stall_timeout_seconds = 1; // the stall is noticed in about a second, not thirty
    configure_transport(settings);
    // Half of a whole, valid reply arrives before each fault: none of it may be used.
    const std::string body = "<?xml version=\"1.0\"?><vexora><status><code>1</code></status><domains><item>"
                             "<id>1001</id><name>example.cn</name><status>enable</status><records>5</records>"
                             "<group_id>1</group_id></item></domains>" +
                             std::string(4096, ' ') + "</vexora>";
    for (const auto fault : {ScriptedReply::Fault::close_without_reply, ScriptedReply::Fault::reset_mid_body,
                             ScriptedReply::Fault::stall_mid_body}) {
        SCOPED_TRACE(static_cast<int>(fault));
        ScriptedServer server;
        server.script([&](const RawRequest &) {
            ScriptedReply reply;
            reply.body = body;
            reply.fault = fault;
            return reply;
        });
        expect_no_reply_everywhere(server.base_url());
        EXPECT_EQ(server.request_count(), 5u) << "one exchange per operation, no retry";
    }
}

} // namespace
} // namespace vexora::test
