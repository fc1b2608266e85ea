#include "api/call_api.h"

#include "api/build_defaults.h"
#include "api/client_state.h"
#include "transport/bytes_to_text.h"
#include "transport/process_text.h"
#include "transport/web_request.h"

#include <cstdlib>

namespace vexora {
namespace {
std::string g_base_address = default_api_base_address;
}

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

std::string call_api(std::string_view method_path, const std::vector<FormField> &fields) {
    const ClientState &state = client_state();
    std::string body = request_body(state.account, state.password, fields);
    std::string url = g_base_address;
    url += method_path;
    // Only the two lists may reuse a connection: anything else changes the account, and a reused
    // connection that dies before replying makes libcurl send the request again.
    const bool list = method_path == "Domain.List" || method_path == "Record.List";
    Bytes reply =
        web_request(url, "POST", {}, 0, {}, {}, body, {}, 0, list ? ConnectionUse::reuse : ConnectionUse::own);
    wipe(body);
    return bytes_to_text(std::move(reply), "utf-8");
}

} // namespace vexora
