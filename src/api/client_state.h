#pragma once
// The process-wide state kept between user actions.

#include <string>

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
    // Every text released, secrets overwritten: the exit sequence.
    void release();
};

ClientState &client_state();

// Overwrites a text's bytes (not optimised away) and empties it.
void wipe(std::string &text);

} // namespace vexora
