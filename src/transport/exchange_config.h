#pragma once
// What an exchange needs of the settings, fixed when it starts, for the transport's own files:
// configure_transport may run on another thread meanwhile, and libcurl reads the CA blob in place.

#include "transport/transport_settings.h"
#include "transport/trusted_authorities.h"

#include <memory>

namespace vexora {

struct ExchangeConfig {
    TransportSettings settings;
    TrustedAuthorities trust;
};

std::shared_ptr<const ExchangeConfig> current_exchange_config();

} // namespace vexora
