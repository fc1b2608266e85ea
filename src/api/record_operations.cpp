/*
 * Sends the four record changes to the service and turns each reply into the message the user
 * reads. Every operation passes its fields to call_api and the reply to message_for_reply, with
 * its success text and a table of the codes it knows; adding and modifying share one table through
 * editing_message. Codes are read through shared_matcher, so the pattern it holds can change with
 * each of these calls.
 */
#include "api/record_operations.h"

#include "api/call_api.h"
#include "api/message_texts.h"
#include "api/result_code.h"
#include "regex/regex_matcher.h"

namespace vexora {
namespace {

// Codes 4 to 13 as the two editing operations read them.
std::string editing_message(const std::string &reply, std::string_view success_text, OnRejection on_rejection) {
    // The common rules in message_for_reply come first: an empty reply, "1" and "-1" never reach
    // this table. Of the rest, "8" gives host_wrong, and a code without a row gives unknown_error.
    return message_for_reply(reply, success_text,
                             {{"4", texts::domain_id_wrong},
                              {"5", texts::domain_missing},
                              {"6", texts::not_owner},
                              {"8", texts::host_wrong},
                              {"9", texts::value_wrong},
                              {"10", texts::ns_at_apex},
                              {"11", texts::ttl_too_small},
                              {"12", texts::mx_too_small},
                              {"13", texts::record_conflict}},
                             on_rejection);
}

} // namespace

std::string create_record(const std::string &domain_id, const std::string &sub_domain, const std::string &record_type,
                          const std::string &record_line, const std::string &value, const std::string &mx,
                          const std::string &ttl, std::string *new_id) {
    const std::string reply = call_api("Record.Create", {{"domain_id", domain_id},
                                                         {"sub_domain", sub_domain},
                                                         {"record_type", record_type},
                                                         {"record_line", record_line},
                                                         {"value", value},
                                                         {"mx", mx},
                                                         {"ttl", ttl}});
    // Here "-1" gives account_rejected but leaves the credentials in the client state; the other
    // three operations clear them.
    std::string message = editing_message(reply, texts::record_added, OnRejection::keep_credentials);
    if (new_id) {
        // Emptied first, so that a failed call does not leave the caller an id from before.
        new_id->clear();
        // Only a success names the record it made; the id goes into scripts, so nothing but
        // letters and digits is taken.
        if (message == texts::record_added && shared_matcher) {
            // The matcher still holds the result code's pattern from editing_message; message is a
            // string of its own by now, so the pattern can be replaced. An id of 42 at the start
            // of the record element gives "42"; one written 4-2 does not match.
            shared_matcher->create("<record>\\s*<id>([0-9A-Za-z]+)</id>", false, false);
            shared_matcher->search(reply);
            *new_id = shared_matcher->submatch_text(1, 1);
        }
    }
    return message;
}

std::string modify_record(const std::string &domain_id, const std::string &record_id, const std::string &sub_domain,
                          const std::string &record_type, const std::string &record_line, const std::string &value,
                          const std::string &mx, const std::string &ttl) {
    const std::string reply = call_api("Record.Modify", {{"domain_id", domain_id},
                                                         {"record_id", record_id},
                                                         {"sub_domain", sub_domain},
                                                         {"record_type", record_type},
                                                         {"record_line", record_line},
                                                         {"value", value},
                                                         {"mx", mx},
                                                         {"ttl", ttl}});
    return editing_message(reply, texts::record_modified, OnRejection::clear_credentials);
}

std::string remove_record(const std::string &domain_id, const std::string &record_id) {
    const std::string reply = call_api("Record.Remove", {{"domain_id", domain_id}, {"record_id", record_id}});
    // OnRejection is left at its default, so "-1" clears the credentials. Codes outside these
    // three, such as "8", read as unknown_error.
    return message_for_reply(reply, texts::record_removed,
                             {{"5", texts::domain_missing}, {"6", texts::not_owner}, {"7", texts::record_missing}});
}

std::string set_record_status(const std::string &domain_id, const std::string &record_id, const std::string &status) {
    // The status word goes out unchecked, so the caller must pass "enable" or "disable".
    const std::string reply =
        call_api("Record.Status", {{"domain_id", domain_id}, {"record_id", record_id}, {"status", status}});
    return message_for_reply(reply, texts::status_set,
                             {{"5", texts::domain_missing}, {"6", texts::not_owner}, {"7", texts::record_missing}});
}

} // namespace vexora
