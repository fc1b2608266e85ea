#pragma once

#include <string>

namespace vexora {

// Record.Create: "添加记录成功" or the message of the service's code. A "-1" leaves the credentials.
// new_id, when given, receives the id the reply gives the new record (letters and digits only),
// or the empty text.
std::string create_record(const std::string &domain_id, const std::string &sub_domain, const std::string &record_type,
                          const std::string &record_line, const std::string &value, const std::string &mx,
                          const std::string &ttl, std::string *new_id = nullptr);
// Record.Modify: "修改记录成功" or the message of the service's code.
std::string modify_record(const std::string &domain_id, const std::string &record_id, const std::string &sub_domain,
                          const std::string &record_type, const std::string &record_line, const std::string &value,
                          const std::string &mx, const std::string &ttl);
// Record.Remove: "删除记录成功" or the message of the service's code.
std::string remove_record(const std::string &domain_id, const std::string &record_id);
// Record.Status with "enable" or "disable": "设置状态成功" or the message of the service's code.
std::string set_record_status(const std::string &domain_id, const std::string &record_id, const std::string &status);

} // namespace vexora
