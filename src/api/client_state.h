#pragma once
// The process-wide state kept between user actions.

#include <string>
#include <string_view>

namespace vexora {

struct ClientState {
    std::string account;
    std::string password;
    std::string domain_id;
    std::string domain_name;
    std::string add_domain_id;
    std::string modify_domain_id;
    std::string modify_record_id;
    int modify_row = 0;

    // Both credentials become empty; the password's bytes are overwritten first.
    void clear_credentials();
    // A login: the old credentials are overwritten before the new ones take their place.
    void set_credentials(std::string_view new_account, std::string_view new_password);
    // Every text released, secrets overwritten: the exit sequence.
    void release();
};

ClientState &client_state();

// Overwrites a text's whole buffer, also past its end (not optimised away), and empties it.
void wipe(std::string &text);

} // namespace vexora
