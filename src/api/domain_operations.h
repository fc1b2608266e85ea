#pragma once

#include <string>

namespace vexora {

// Domain.Create: "添加域名成功" or the message of the service's code.
std::string create_domain(const std::string &domain);
// Domain.Remove: "删除域名成功" or the message of the service's code.
std::string remove_domain(const std::string &domain_id);

} // namespace vexora
