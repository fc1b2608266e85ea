/*
 * Turns a reply's result code into the message shown for it. message_for_reply gets the code from
 * read_result_code, while report_change works from the exchange's outcome instead of a reply.
 */
#include "api/result_code.h"

#include "api/client_state.h"
#include "api/message_texts.h"
#include "regex/regex_matcher.h"

namespace vexora {

// Puts its own pattern into shared_matcher, so callers must set theirs again afterwards. With no
// matcher the code comes back empty, which is neither "1" nor "-1".
std::string read_result_code(const std::string &reply) {
    check_shared_state_access();
    if (!shared_matcher)
        return {};
    // Only the first code counts: the search stops there instead of reading a long list to its end.
    shared_matcher->create("<code>(\\S*)</code>", false, false);
    shared_matcher->search(reply);
    return shared_matcher->submatch_text(1, 1);
}

std::string message_for_reply(const std::string &reply, std::string_view success_text,
                              std::initializer_list<CodeMessage> own_codes, OnRejection on_rejection) {
    if (reply.empty())
        return std::string(texts::connect_failed);
    const std::string code = read_result_code(reply);
    if (code == "1")
        return std::string(success_text);
    if (code == "-1") {
        if (on_rejection == OnRejection::clear_credentials)
            client_state().clear_credentials();
        return std::string(texts::account_rejected);
    }
    // Tried after the common codes, so a row for "1" or "-1" is never reached; of duplicate rows
    // the first wins.
    for (const CodeMessage &row : own_codes)
        if (code == row.code)
            return std::string(row.message);
    return std::string(texts::unknown_error);
}

ChangeReport report_change(std::string_view message, const ExchangeOutcome &outcome) {
    const std::string cause = describe_exchange_failure(outcome);
    if (!outcome_unknown(outcome))
        return {std::string(message), cause, false};
    // The message stays as passed in; only the cause line and the flag tell an unknown outcome
    // apart.
    return {std::string(message), std::string(texts::outcome_unknown_cause) + "（" + cause + "）", true};
}

} // namespace vexora
