// vexora-ddns against a scripted service: what it sends when the service refuses half-way, and when
// the service is slower than the client's wait for an answer.

#include "ddns_process.h"
#include "scripted_server.h"
#include "service_replies.h"
#include "zone/change_journal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vexora::test {
namespace {

// Used both in the key line the process starts with and in signed_update, so the signatures match.
constexpr const char *secret = "c2AzhrQ6ZLPsap53kXNbpAYluEAxl5HqcRjqRAmpaWU=";

// Puts a real vexora-ddns in front of a scripted service that holds one domain, id 42, with one
// record. A test sets refused_create or create_delay_ms after SetUp; the script reads them at each
// request, so they take effect as long as they are set before the update is sent.
class DdnsScripted : public ::testing::Test {
protected:
    void SetUp() override {
        server.script([this](const RawRequest &request) {
            ScriptedReply reply;
            if (request.path == "/Domain.List") {
                reply.body = domain_list_reply({{"42", "example.com"}});
            } else if (request.path == "/Record.List") {
                reply.body = record_list_reply({{"7", "www", cdata("默认"), "A", "600", cdata("192.0.2.1")}});
            } else if (request.path == "/Record.Create") {
                std::this_thread::sleep_for(std::chrono::milliseconds(create_delay_ms));
                // Counts from 1, so a refused_create of 0 refuses nothing. The count also makes
                // the id: the first creation answers 501, the second 502.
                const int n = ++creates;
                reply.body = n == refused_create
                                 ? code_reply("-15")
                                 : code_reply("1", "<record><id>50" + std::to_string(n) + "</id></record>");
            } else {
                reply.body = code_reply("1");
            }
            return reply;
        });
        // Started after the script is in place, so that its first request already finds the
        // answers.
        ddns = std::make_unique<DdnsProcess>(std::string("k hmac-sha256 ") + secret + " zone=example.com\n",
                                             server.base_url(), "demo@vexora.example", "secret");
    }

    // The paths requested after the two lists.
    std::vector<std::string> changes_sent() const {
        // Each entry is the path and the body from domain_id= on, which drops the login parameters
        // ahead of it and leaves text short enough to compare whole.
        std::vector<std::string> out;
        for (const RawRequest &request : server.requests())
            if (request.path != "/Domain.List" && request.path != "/Record.List")
                out.push_back(request.path + " " + request.body.substr(request.body.find("domain_id=")));
        return out;
    }

    // Declared before ddns and so destroyed after it: the process is stopped while the service it
    // calls still stands.
    ScriptedServer server;
    // Atomic because the script raises it while serving requests and the test reads it from its
    // own thread.
    std::atomic<int> creates{0};
    int refused_create = 0;
    int create_delay_ms = 0;
    std::unique_ptr<DdnsProcess> ddns;
};

TEST_F(DdnsScripted, ARefusalHalfWayUndoesWhatWasDoneAndAnswersServfail) {
    // The creation of a gets id 501, the creation of b is answered with code -15, and the only way
    // back is to remove 501.
    refused_create = 2;
    const std::vector<uint8_t> update = signed_update(
        "example.com", {"a.example.com. 600 IN A 192.0.2.10", "b.example.com. 600 IN A 192.0.2.11"}, "k", secret, 1);
    const auto answers = udp_answers(ddns->port(), update, 1, 0);
    ASSERT_EQ(answers.size(), 1u);
    // The low four bits of the fourth header byte are the DNS response code.
    EXPECT_EQ(answers[0][3] & 0x0F, 2); // SERVFAIL
    const std::vector<std::string> sent = changes_sent();
    ASSERT_EQ(sent.size(), 3u) << ddns->log();
    EXPECT_EQ(sent[0].substr(0, 15), "/Record.Create ");
    EXPECT_NE(sent[0].find("sub_domain=a"), std::string::npos);
    EXPECT_NE(sent[1].find("sub_domain=b"), std::string::npos);
    // The first, created as 501, removed again.
    EXPECT_EQ(sent[2], "/Record.Remove domain_id=42&record_id=501");
    EXPECT_NE(ddns->log().find("what was done is undone"), std::string::npos) << ddns->log();
}

TEST_F(DdnsScripted, AServiceSlowerThanTheClientsResendMakesEachChangeOnce) {
    // Two creations of 2 s each take about 4 s, so the copy sent at 3 s arrives while the first is
    // still being carried out.
    create_delay_ms = 2000;
    const std::vector<uint8_t> update = signed_update(
        "example.com", {"a.example.com. 600 IN A 192.0.2.10", "b.example.com. 600 IN A 192.0.2.11"}, "k", secret, 2);
    // nsupdate's pace: again after 3 s without an answer, and once more.
    const auto answers = udp_answers(ddns->port(), update, 3, 3000);
    ASSERT_EQ(answers.size(), 3u);
    // Whole messages are compared, signature included, so the repeats must be the first answer
    // itself and not a newly made one.
    EXPECT_EQ(answers[0], answers[1]);
    EXPECT_EQ(answers[0], answers[2]);
    EXPECT_EQ(answers[0][3] & 0x0F, 0);
    // Three copies of two additions would give 6 if each copy were carried out.
    EXPECT_EQ(creates.load(), 2);
    EXPECT_EQ(changes_sent().size(), 2u);
}

TEST_F(DdnsScripted, AnUpdateGoesOnOneConnectionAndEachOfItsEntriesNamesTheKey) {
    const std::vector<uint8_t> update =
        signed_update("example.com",
                      {"a.example.com. 600 IN A 192.0.2.10", "b.example.com. 600 IN A 192.0.2.11",
                       "c.example.com. 600 IN A 192.0.2.12"},
                      "k", secret, 3);
    const auto answers = udp_answers(ddns->port(), update, 1, 0);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0][3] & 0x0F, 0) << ddns->log();
    ASSERT_EQ(changes_sent().size(), 3u);
    // The lists and the three creations.
    EXPECT_EQ(server.connection_count(), 1u);

    // The process is still running here, so the entries must be on disk by the time the answer
    // goes out. Its data home is the XDG_DATA_HOME it was started with.
    const zone::JournalRead journal = zone::read_journal(zone::journal_path(ddns->data_home() + "/vexora"));
    ASSERT_EQ(journal.entries.size(), 4u) << journal.error; // the update and its three changes
    for (const zone::JournalEntry &entry : journal.entries) {
        EXPECT_EQ(entry.key, "k") << entry.action;
        EXPECT_EQ(entry.program, "vexora-ddns");
    }
}

TEST_F(DdnsScripted, TheCredentialsFileGivesTheAccountAndTheServicesAddressAsItDoesTheCli) {
    // A second process beside the fixture's, on the same service. Its account differs from the
    // fixture's, so finding it in a request shows that the file was read.
    const DdnsProcess from_file(std::string("k hmac-sha256 ") + secret + " zone=example.com\n", server.base_url(),
                                "file@vexora.example", "file-secret", DdnsProcess::Credentials::file);
    const auto answers = udp_answers(
        from_file.port(), signed_update("example.com", {"f.example.com. 600 IN A 192.0.2.20"}, "k", secret, 4), 1, 0);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0][3] & 0x0F, 0) << from_file.log();
    const std::vector<RawRequest> requests = server.requests();
    ASSERT_FALSE(requests.empty());
    // The body is form-encoded, hence %40 for the @ of the account.
    EXPECT_NE(requests.back().body.find("login_email=file%40vexora.example&login_password=file-secret"),
              std::string::npos)
        << requests.back().body;
}

} // namespace
} // namespace vexora::test
