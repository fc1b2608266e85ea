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

// Checks the calling thread's right to ClientState and shared_matcher on every use.
ClientState &client_state();

// ClientState and shared_matcher belong to one thread at a time. A program of one thread never
// says which; the windows lend them to the worker thread of each exchange for its length, and
// meanwhile a use from any other thread is a fault: a debug build stops at an assertion.
class SharedStateLease {
public:
    SharedStateLease();
    ~SharedStateLease();
    SharedStateLease(const SharedStateLease &) = delete;
    SharedStateLease &operator=(const SharedStateLease &) = delete;
};

// Called by every use of either: client_state(), and the operations' uses of shared_matcher.
void check_shared_state_access();

// What a fault does instead of the assertion (tests count them); null restores it. The previous one.
using SharedStateFault = void (*)();
SharedStateFault set_shared_state_fault(SharedStateFault fault);

// Overwrites a text's whole buffer, also past its end (not optimised away), and empties it.
void wipe(std::string &text);

} // namespace vexora
