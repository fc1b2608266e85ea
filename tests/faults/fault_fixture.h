#pragma once
// What every fault test shares: a logged-in client state, the run's CA trusted, and the
// check that each kind of operation ends in its failure value when no reply arrives.

#include "api/call_api.h"
#include "api/client_state.h"
#include "api/domain_operations.h"
#include "api/list_domains.h"
#include "api/list_records.h"
#include "api/message_texts.h"
#include "api/program_lifetime.h"
#include "api/record_operations.h"
#include "api/row_table.h"
#include "regex/regex_matcher.h"
#include "test_pki.h"
#include "transport/web_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vexora::test {

class FaultTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        objects.emplace(CoreDumps::allowed);
        TestPki::trust_in_transport();
    }
    static void TearDownTestSuite() { objects.reset(); }

    void SetUp() override {
        m_settings = transport_settings();
        m_base_address = api_base_address();
        log_in();
    }

    void TearDown() override {
        configure_transport(m_settings);
        set_api_base_address(m_base_address);
        client_state().clear_credentials();
    }

    static void log_in() {
        client_state().account = "user@example.cn";
        client_state().password = "s3cret&pw";
    }

    static bool logged_in() {
        return client_state().account == "user@example.cn" && client_state().password == "s3cret&pw";
    }

    // Every kind of operation against base_url, each ending as "no reply arrived" prescribes.
    static void expect_no_reply_everywhere(const std::string &base_url) {
        set_api_base_address(base_url);
        EXPECT_EQ(call_api("Domain.List"), "");

        RowTable table;
        EXPECT_FALSE(list_records("1001", table));
        EXPECT_EQ(table.row_count(), 0);
        EXPECT_TRUE(logged_in()) << "a failed record list keeps the credentials";

        EXPECT_EQ(create_domain("example.cn"), texts::connect_failed);
        EXPECT_EQ(set_record_status("1001", "2001", "disable"), texts::connect_failed);
        EXPECT_TRUE(logged_in());

        EXPECT_FALSE(list_domains(table));
        EXPECT_EQ(table.row_count(), 0);
        EXPECT_EQ(client_state().account, "");
        EXPECT_EQ(client_state().password, "");
        log_in();
    }

private:
    static inline std::optional<ProgramLifetime> objects;
    TransportSettings m_settings;
    std::string m_base_address;
};

} // namespace vexora::test
