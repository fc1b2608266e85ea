/*
 * Gives each test its own scripted server and program objects, with the API base address pointing
 * at that server and an account filled in directly, without a login exchange.
 */
#pragma once
// The core pointed at a scripted HTTPS server, with a logged-in account.

#include "api/call_api.h"
#include "api/client_state.h"
#include "api/program_lifetime.h"
#include "scripted_server.h"
#include "service_replies.h"
#include "test_pki.h"

#include <gtest/gtest.h>

#include <optional>

namespace vexora::test {

class ApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        objects.emplace(CoreDumps::allowed);
        TestPki::trust_in_transport();
        set_api_base_address(server.base_url());
        client_state().account = "user@example.com";
        client_state().password = "pw";
    }
    // Ends the program objects while the server member still exists.
    void TearDown() override { objects.reset(); }

protected:
    // False if either the account or the password remains.
    bool credentials_cleared() const { return client_state().account.empty() && client_state().password.empty(); }

    ScriptedServer server;
    std::optional<ProgramLifetime> objects;
};

} // namespace vexora::test
