/*
 * Looks up the message text for a result code by comparing it with each row of a fixed table.
 */
#include "result_codes.h"

#include <array>
#include <utility>

namespace vexora::sandbox::code {

std::string_view message_of(std::string_view result) {
    // The size must equal the number of rows: a spare row would be a pair of empty views, and an
    // empty code would match it. "5" has one row for both of its constants, so its text has to
    // cover both cases.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> messages{{
        {ok, "Action completed successful"},
        {login_failed, "Login failed: wrong e-mail address or password"},
        {bad_domain, "Invalid domain or domain id"},
        {no_such_domain, "Domain not found or already exists"},
        {not_owner, "Not the owner of the domain"},
        {no_such_record, "Record not found"},
        {bad_sub_domain, "Invalid sub domain"},
        {bad_value, "Invalid record value"},
        {ns_at_apex, "NS records cannot be set on @"},
        {bad_ttl, "TTL must be a whole number greater than 1"},
        {bad_mx, "MX priority must be a whole number from 1 to 20"},
        {record_conflict, "Duplicate record, or a conflict with a CNAME record"},
        {unknown_type, "Unknown record type"},
        {unknown_line, "Unknown record line"},
        {bad_status, "Status must be enable or disable"},
        {record_limit, "The domain holds as many records as its account may have"},
        {domain_limit, "The account holds as many domains as it may have"},
    }};
    // The first match wins, so a second row with the same code would never be reached.
    for (const auto &[known, message] : messages)
        if (known == result)
            return message;
    return "Unknown error";
}

} // namespace vexora::sandbox::code
