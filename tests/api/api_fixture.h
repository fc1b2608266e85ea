#pragma once
// The core pointed at a scripted HTTPS server, with a logged-in account.

#include "api/call_api.h"
#include "api/client_state.h"
#include "regex/regex_matcher.h"
#include "scripted_server.h"
#include "service_replies.h"
#include "test_pki.h"

#include <gtest/gtest.h>

namespace vexora::test {

class ApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestPki::trust_in_transport();
        set_api_base_address(server.base_url());
        create_shared_matcher();
        client_state() = ClientState{};
        client_state().account = "user@example.com";
        client_state().password = "pw";
    }
    void TearDown() override {
        destroy_shared_matcher();
        client_state().release();
    }

protected:
    bool credentials_cleared() const { return client_state().account.empty() && client_state().password.empty(); }

    ScriptedServer server;
};

} // namespace vexora::test
