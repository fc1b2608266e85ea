/*
 * Each operation makes one call and turns its reply into a single text, success or failure alike.
 * The code tables are per method: "4" is an invalid name for Domain.Create but a wrong ID for
 * Domain.Remove.
 */
#include "api/domain_operations.h"

#include "api/call_api.h"
#include "api/message_texts.h"
#include "api/result_code.h"

namespace vexora {

std::string create_domain(const std::string &domain) {
    return message_for_reply(call_api("Domain.Create", {{"domain", domain}}), texts::domain_added,
                             {{"4", texts::domain_invalid}, {"5", texts::domain_exists}});
}

std::string remove_domain(const std::string &domain_id) {
    return message_for_reply(call_api("Domain.Remove", {{"domain_id", domain_id}}), texts::domain_removed,
                             {{"4", texts::domain_id_wrong}, {"5", texts::domain_missing}, {"6", texts::not_owner}});
}

} // namespace vexora
