#include "transport/transport_settings.h"

#include "text/process_text.h"
#include "text/utf8_path.h"
#include "transport/exchange_config.h"
#include "transport/pem_certificates.h"

#include <mutex>
#include <optional>

namespace vexora {
namespace {

std::mutex g_config_mutex;
std::shared_ptr<const ExchangeConfig> g_config = std::make_shared<ExchangeConfig>();

} // namespace

std::shared_ptr<const ExchangeConfig> current_exchange_config() {
    std::lock_guard<std::mutex> guard(g_config_mutex);
    return g_config;
}

void configure_transport(const TransportSettings &settings) {
    auto config = std::make_shared<ExchangeConfig>();
    config->settings = settings;
    config->trust = trusted_authorities(settings.extra_ca_pem);
    std::lock_guard<std::mutex> guard(g_config_mutex);
    g_config = std::move(config);
}

TransportSettings transport_settings() {
    return current_exchange_config()->settings;
}

std::string configure_transport_from_environment() {
    const std::string path = environment_value("VEXORA_CA_BUNDLE").value_or("");
    TransportSettings settings = transport_settings();
    if (!path.empty()) {
        std::optional<std::string> pem = read_named_file(path);
        if (!pem)
            return std::string("VEXORA_CA_BUNDLE: 无法读取文件 ") + path;
        settings.extra_ca_pem = std::move(*pem);
        if (!pem_certificates_readable(settings.extra_ca_pem))
            return std::string("VEXORA_CA_BUNDLE: 文件中没有可读的证书 ") + path;
    }
    configure_transport(settings);
    return {};
}

} // namespace vexora
