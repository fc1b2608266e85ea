#include "api/client_state.h"

#include <gtest/gtest.h>

#include <cstring>

using vexora::ClientState;

TEST(ClientState, ClearingOverwritesThePasswordBytes) {
    ClientState state;
    state.account = "someone@example.com";
    state.password = "a password longer than any small-string buffer";
    const std::string copy = state.password;
    const char *buffer = state.password.data();
    state.clear_credentials();
    EXPECT_TRUE(state.account.empty());
    EXPECT_TRUE(state.password.empty());
    // The same heap buffer, still owned by the string, now holds no byte of the secret.
    ASSERT_EQ(state.password.data(), buffer);
    EXPECT_EQ(std::memcmp(buffer, std::string(copy.size(), '\0').data(), copy.size()), 0);
}

TEST(ClientState, ReleaseEmptiesEveryText) {
    ClientState state{"a", "b", "1", "d.cn", "1", "1", "7", 3};
    state.release();
    for (const std::string *text : {&state.account, &state.password, &state.domain_id, &state.domain_name,
                                    &state.add_domain_id, &state.modify_domain_id, &state.modify_record_id})
        EXPECT_TRUE(text->empty());
    EXPECT_EQ(state.modify_row, 0);
}
