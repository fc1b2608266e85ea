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

TEST(ClientState, WipeOverwritesTheWholeBufferNotOnlyTheText) {
    // A text that shrank keeps its old bytes past its end.
    std::string text = "a secret much longer than the text that is left of it";
    const size_t capacity = text.capacity();
    text.resize(4);
    const char *buffer = text.data();
    vexora::wipe(text);
    ASSERT_EQ(text.data(), buffer);
    EXPECT_EQ(std::memcmp(buffer, std::string(capacity, '\0').data(), capacity), 0);
}

TEST(ClientState, ANewLoginOverwritesTheOldPasswordFirst) {
    ClientState state;
    state.set_credentials("old@example.com", "the old password, long enough for the heap");
    const size_t old_size = state.password.size();
    const char *buffer = state.password.data();
    state.set_credentials("new@example.com", "new one");
    EXPECT_EQ(state.account, "new@example.com");
    EXPECT_EQ(state.password, "new one");
    // The buffer is reused; nothing of the old password is left behind the new one.
    ASSERT_EQ(state.password.data(), buffer);
    EXPECT_EQ(std::memcmp(buffer + 8, std::string(old_size - 8, '\0').data(), old_size - 8), 0);
}
