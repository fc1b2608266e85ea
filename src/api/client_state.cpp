#include "api/client_state.h"

#include "transport/secure_zero.h"

namespace vexora {

ClientState &client_state() {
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
