#include "api/client_state.h"

#include "transport/secure_zero.h"

#include <atomic>
#include <cassert>
#include <thread>

namespace vexora {

namespace {
// The thread holding the state; none outside a lease, when any thread may use it.
std::atomic<std::thread::id> g_holder{};
std::atomic<SharedStateFault> g_fault{nullptr};

void fault() {
    if (const SharedStateFault handler = g_fault.load())
        handler();
    else
        assert(!"ClientState or shared_matcher used outside the thread of the running exchange");
}
} // namespace

SharedStateLease::SharedStateLease() {
    // Another thread's lease still held: two exchanges would share the state at once.
    if (g_holder.exchange(std::this_thread::get_id()) != std::thread::id())
        fault();
}

SharedStateLease::~SharedStateLease() {
    std::thread::id self = std::this_thread::get_id();
    g_holder.compare_exchange_strong(self, std::thread::id());
}

void check_shared_state_access() {
    const std::thread::id holder = g_holder.load();
    if (holder != std::thread::id() && holder != std::this_thread::get_id())
        fault();
}

SharedStateFault set_shared_state_fault(SharedStateFault handler) {
    return g_fault.exchange(handler);
}

ClientState &client_state() {
    check_shared_state_access();
    static ClientState state;
    return state;
}

void wipe(std::string &text) {
    // A text that shrank keeps its old bytes past its end: the whole buffer is overwritten.
    text.resize(text.capacity());
    secure_zero(text.data(), text.size());
    text.clear();
}

void ClientState::clear_credentials() {
    wipe(account);
    wipe(password);
}

void ClientState::set_credentials(std::string_view new_account, std::string_view new_password) {
    clear_credentials();
    account.assign(new_account);
    password.assign(new_password);
}

void ClientState::release() {
    clear_credentials();
    for (std::string *text : {&domain_id, &domain_name, &add_domain_id, &modify_domain_id, &modify_record_id}) {
        wipe(*text);
        text->shrink_to_fit();
    }
    account.shrink_to_fit();
    password.shrink_to_fit();
    modify_row = 0;
}

} // namespace vexora
