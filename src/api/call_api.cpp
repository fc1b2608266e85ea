#include "api/call_api.h"

#include "api/build_defaults.h"
#include "api/change_session.h"
#include "api/client_state.h"
#include "text/process_text.h"
#include "transport/bytes_to_text.h"
#include "transport/exchange_outcome.h"
#include "transport/web_request.h"

#include <cstdlib>

namespace vexora {
namespace {
std::string g_base_address = default_api_base_address;

// Whether the reply's first element ends somewhere in it. A list cut short (a server that died
// mid-reply, a connection cut between two records) lacks the root's end tag, and a list taken
// as whole from it would miss records, which a plan would then remove. A reply without any element,
// or a bare fragment such as "<code>1</code>...", is left to its readers.
bool root_element_closes(std::string_view reply) {
    size_t at = 0;
    for (;;) {
        at = reply.find('<', at);
        if (at == std::string_view::npos || at + 1 >= reply.size())
            return true;
        const char next = reply[at + 1];
        if (next != '?' && next != '!')
            break;
        // A declaration, comment or document type before the root: passed over.
        const std::string_view end = reply.compare(at, 4, "<!--") == 0 ? "-->" : ">";
        at = reply.find(end, at + 2);
        if (at == std::string_view::npos)
            return false;
    }
    const size_t name_start = at + 1;
    const size_t name_end = reply.find_first_of(" \t\r\n/>", name_start);
    if (name_end == std::string_view::npos)
        return false;
    const std::string_view name = reply.substr(name_start, name_end - name_start);
    if (reply[name_end] == '/' || name.empty())
        return true; // an empty root, or no element at all
    const size_t close = reply.rfind("</" + std::string(name));
    return close != std::string_view::npos && close > at && reply.find('>', close) != std::string_view::npos;
}

} // namespace

void set_api_base_address(std::string address) {
    g_base_address = std::move(address);
}
const std::string &api_base_address() {
    return g_base_address;
}

std::string configure_api_from_environment() {
    const std::optional<std::string> value = environment_value("VEXORA_API_BASE_ADDRESS");
    std::string address = value && !value->empty() ? *value : std::string(default_api_base_address);
    // The credentials travel in every body: only an encrypted, verified connection will do.
    if (address.rfind("https://", 0) != 0 || address.size() <= 8)
        return "API 地址必须以 https:// 开头: " + address;
    if (address.back() != '/')
        address += '/';
    set_api_base_address(std::move(address));
    return {};
}

std::string call_api(std::string_view method_path, const std::vector<FormField> &fields, ListReading reading) {
    const ClientState &state = client_state();
    std::string body = request_body(state.account, state.password, fields);
    std::string url = g_base_address;
    url += method_path;
    // Anything but the two lists changes the account, and must not be sent again by libcurl.
    const bool list = method_path == "Domain.List" || method_path == "Record.List";
    const ConnectionUse use = list                    ? ConnectionUse::reuse
                              : change_session_open() ? ConnectionUse::reuse_without_resend
                                                      : ConnectionUse::own;
    const bool whole = !list || reading == ListReading::whole;
    Bytes reply = web_request(url, "POST", {}, 0, {}, {}, body, {}, 0, use,
                              whole ? UnframedEnd::refused_without_close_notify : UnframedEnd::accepted);
    wipe(body);
    std::string text = bytes_to_text(std::move(reply), "utf-8");
    if (list && whole && !text.empty() && !root_element_closes(text)) {
        ExchangeOutcome outcome = last_exchange_outcome();
        outcome.failure = ExchangeFailure::connection_broken;
        set_last_exchange_outcome(outcome);
        return {};
    }
    return text;
}

} // namespace vexora
