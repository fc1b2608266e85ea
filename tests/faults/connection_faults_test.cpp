// Connections that fail before, during or instead of a reply.
#include "api/change_session.h"
#include "fault_fixture.h"
#include "refused_port.h"
#include "scripted_server.h"
#include "service_replies.h"
#include "transport/exchange_outcome.h"

#include <algorithm>
#include <map>
#include <thread>

namespace vexora::test {
namespace {

using ConnectionFaults = FaultTest;

TEST_F(ConnectionFaults, RefusedConnectionIsNoReply) {
    expect_no_reply_everywhere("https://127.0.0.1:" + std::to_string(test::refused_port()) + "/");
}

// The document is followed by 4096 spaces. If it is shorter than that, half of the body already
// contains it complete, so a client that ignored the break would list the domain. The table must
// stay empty all the same.
TEST_F(ConnectionFaults, BrokenRepliesAreNoReplyNeverAPartOne) {
    TransportSettings settings = transport_settings();
    settings.slow_window = std::chrono::seconds(1); // the stall is noticed in about a second, not thirty
    // Changes settings shared by the process; the fixture's TearDown puts the earlier ones back.
    configure_transport(settings);
    // Half of a whole, valid reply arrives before each fault: none of it may be used.
    const std::string body = domain_list_reply({{"1001", "example.cn"}}, ReplyLayout::compact) + std::string(4096, ' ');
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
        // Five is the number of operations in expect_no_reply_everywhere: the direct call, two
        // lists, one creation and one status change.
        EXPECT_EQ(server.request_count(), 5u) << "one exchange per operation, no retry";
    }
}

TEST_F(ConnectionFaults, AListCutShortIsNoReply) {
    // 300 records, cut before the 201st: by a connection dropped without close_notify, or sent cut
    // by the server itself, so that the root element never ends. Neither may be listed as the zone.
    const std::string whole = record_list_reply(300, numbered_record);
    // The loop searches 201 times, each time from one past the previous hit, so cut ends at the
    // start of the 201st item and 200 whole records stand before it.
    size_t cut = 0;
    for (int i = 0; i <= 200; ++i)
        cut = whole.find("<item>", cut + 1);
    const std::string first_200 = whole.substr(0, cut);
    const std::string domains = domain_list_reply(300, numbered_domain);
    // The numbering starts at 1000000, so id 1000200 belongs to the 201st domain.
    const std::string domains_cut = domains.substr(0, domains.find("<id>1000200</id>"));
    using Framing = ScriptedReply::Framing;
    struct Case {
        const char *name;
        const std::string &body;
        Framing framing;
        bool close_notify;
        int rows; // -1: no reply
    };
    // Whole bodies that end properly give 300 rows. The others show that neither a clean TLS close
    // nor a correct length is enough when the root is unended, and that a complete unframed body
    // is still refused after a bare close.
    for (const Case &c : {Case{"unframed, bare close", first_200, Framing::close, false, -1},
                          Case{"unframed, close_notify, root not ended", first_200, Framing::close, true, -1},
                          Case{"length, root not ended", first_200, Framing::length, false, -1},
                          Case{"chunked, root not ended", first_200, Framing::chunked, false, -1},
                          Case{"whole, unframed, close_notify", whole, Framing::close, true, 300},
                          Case{"domains, unframed, bare close", domains, Framing::close, false, -1},
                          Case{"domains, root not ended", domains_cut, Framing::length, false, -1},
                          Case{"domains, whole", domains, Framing::length, false, 300}}) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        server.script([&](const RawRequest &) {
            ScriptedReply reply;
            reply.body = c.body;
            reply.framing = c.framing;
            reply.close_after = true;
            reply.close_notify = c.close_notify;
            return reply;
        });
        set_api_base_address(server.base_url());
        // A failed domain list clears the credentials, so each case logs in afresh.
        log_in();
        RowTable table;
        // The body's content decides which list is called. The check of the credentials belongs to
        // the domain branch only, since && binds tighter than the conditional operator.
        const bool listed =
            c.body == whole || c.body == first_200 ? list_records("1001", table) : list_domains(table) && logged_in();
        EXPECT_EQ(listed, c.rows >= 0);
        // For -1 this expects 0 rows: a refused list must not leave the 200 records that did
        // arrive.
        EXPECT_EQ(table.row_count(), std::max(c.rows, 0));
        if (c.rows < 0) {
            EXPECT_EQ(last_exchange_outcome().failure, ExchangeFailure::connection_broken);
            EXPECT_EQ(describe_exchange_failure(last_exchange_outcome()), "与服务器的连接中断");
        }
    }
}

TEST_F(ConnectionFaults, AChangeIsNeverSentTwice) {
    // The server reads each change whole and closes without a word. On a reused connection libcurl
    // would send the request again on a new one, and the second answer would be taken as the result.
    ScriptedServer server;
    server.script([](const RawRequest &request) {
        ScriptedReply reply;
        reply.body = "<code>1</code>";
        // Lists are answered normally so that they can leave a usable connection; the fault meets
        // the changes alone.
        if (request.path != "/Record.List")
            reply.fault = ScriptedReply::Fault::close_without_reply;
        return reply;
    });
    set_api_base_address(server.base_url());
    RowTable table;
    struct Case {
        const char *path;
        std::function<std::string()> change;
    };
    for (const Case &c : std::vector<Case>{
             {"/Record.Create", [] { return create_record("1001", "www", "A", "默认", "192.0.2.1", "", "600"); }},
             {"/Record.Modify", [] { return modify_record("1001", "1", "www", "A", "默认", "192.0.2.2", "", "600"); }},
             {"/Record.Remove", [] { return remove_record("1001", "1"); }},
             {"/Record.Status", [] { return set_record_status("1001", "1", "disable"); }},
             {"/Domain.Create", [] { return create_domain("example.cn"); }},
             {"/Domain.Remove", [] { return remove_domain("1001"); }},
         }) {
        SCOPED_TRACE(c.path);
        // Drops the requests of earlier cases, so that the count below covers this change alone.
        server.clear_requests();
        EXPECT_TRUE(list_records("1001", table)); // leaves a connection that a change could reuse
        EXPECT_EQ(c.change(), texts::connect_failed);
        size_t sent = 0;
        // Counts by path because the preceding list is among the recorded requests too.
        for (const RawRequest &request : server.requests())
            sent += request.path == c.path;
        EXPECT_EQ(sent, 1u);
    }
    // The lists keep their one reused connection.
    const size_t connections = server.connection_count();
    for (int i = 0; i < 3; ++i)
        list_records("1001", table);
    // The last change lost its connection, so the first of these lists may open one new
    // connection, which the other two must then share.
    EXPECT_LE(server.connection_count(), connections + 1);
}

// Reads the field's value up to the next '&'. In "a=1&record_id=2&b=3" the name starts at 4 and
// the '&' is at 15, so 15 - 4 - 10 leaves one character, "2". When the field comes last, find
// returns npos and substr stops at the end of the body. A body without the field gives an empty
// string.
std::string record_id_of(const std::string &body) {
    const size_t at = body.find("record_id=");
    return at == std::string::npos ? std::string() : body.substr(at + 10, body.find('&', at) - at - 10);
}

TEST_F(ConnectionFaults, InAChangeSessionEveryChangeIsCarriedOutOnce) {
    // A list, then removals 1, 2 and 3 on the list's kept connection; removal 2 meets the fault.
    using Fault = ScriptedReply::Fault;
    struct Case {
        const char *name;
        Fault fault;
        int delay_ms;      // before removal 2's reply
        int idle_close_ms; // after removal 1's reply
        std::chrono::milliseconds exchange_limit;
        bool second_done;   // else its outcome is unknown
        size_t connections; // libcurl's attempt to resend opens one that it then leaves unused
    };
    const std::chrono::milliseconds minutes = std::chrono::minutes(10);
    const TransportSettings unlimited = transport_settings();
    // The counts follow from what becomes of the first connection. Answered slowly, it serves all
    // requests: 1. Closed while idle, or given up at the 500 ms limit before the 1500 ms reply, it
    // is replaced once: 2. Closed after the change was read, it is followed by the unused one and
    // another for removal 3: 3.
    for (const Case &c : {
             Case{"closed just after the change was read", Fault::close_without_reply, 0, -1, minutes, false, 3},
             Case{"the idle connection closed before the change", Fault::none, 0, 50, minutes, true, 2},
             Case{"answered slowly", Fault::none, 1500, -1, minutes, true, 1},
             Case{"answered after the exchange's limit", Fault::none, 1500, -1, std::chrono::milliseconds(500), false,
                  2},
         }) {
        SCOPED_TRACE(c.name);
        TransportSettings settings = transport_settings();
        settings.exchange_timeout = c.exchange_limit;
        configure_transport(settings);
        ScriptedServer server;
        server.script([&](const RawRequest &request) {
            ScriptedReply reply;
            reply.body = request.path == "/Record.List" ? record_list_reply({}) : code_reply("1");
            const std::string id = record_id_of(request.body);
            // Removal 1 succeeds in each case; its reply merely sets when the server drops the
            // idle connection.
            if (id == "1")
                reply.idle_close_ms = c.idle_close_ms;
            if (id == "2") {
                reply.fault = c.fault;
                reply.delay_ms = c.delay_ms;
            }
            return reply;
        });
        set_api_base_address(server.base_url());
        const ChangeSession session;
        RowTable table;
        // Opens the connection that the removals are to reuse. Without it the counts below would
        // mean nothing, so the test stops here on failure.
        ASSERT_TRUE(list_records("1001", table));
        EXPECT_EQ(remove_record("1001", "1"), texts::record_removed);
        // 300 ms leaves ample time after the 50 ms idle close, so removal 2 meets a connection
        // that is already closed.
        if (c.idle_close_ms >= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the server's close has arrived
        const std::string second = remove_record("1001", "2");
        // Taken at once, because the next exchange would replace it.
        const ExchangeOutcome outcome = last_exchange_outcome();
        if (c.second_done) {
            EXPECT_EQ(second, texts::record_removed);
        } else {
            EXPECT_EQ(second, texts::connect_failed);
            // The returned text is the general connection failure, so the outcome is what tells
            // that the server may have carried the removal out.
            EXPECT_TRUE(outcome_unknown(outcome)) << static_cast<int>(outcome.failure);
        }
        // Lifts the short limit before removal 3, which must succeed whatever happened to removal
        // 2.
        configure_transport(unlimited);
        EXPECT_EQ(remove_record("1001", "3"), texts::record_removed);
        std::map<std::string, int> sent;
        for (const RawRequest &request : server.requests())
            if (request.path == "/Record.Remove")
                ++sent[record_id_of(request.body)];
        // Comparing the whole map catches a resent removal as well as a missing one. Removal 2
        // counts once even where its outcome stayed unknown, since the server did receive it.
        EXPECT_EQ(sent, (std::map<std::string, int>{{"1", 1}, {"2", 1}, {"3", 1}}));
        EXPECT_EQ(server.connection_count(), c.connections);
    }
}

} // namespace
} // namespace vexora::test
