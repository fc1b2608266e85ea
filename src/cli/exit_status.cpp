/*
 * Turns message texts into output and an exit status. The outcome of the last exchange is shared
 * state, not a parameter, so a message has to be reported before another exchange replaces it.
 */
#include "cli/exit_status.h"

#include "api/message_texts.h"
#include "api/result_code.h"
#include "transport/exchange_outcome.h"

namespace vexora::cli {

int report_message(const Streams &io, std::string_view message, std::string_view success_text) {
    if (message == success_text) {
        io.out << message << '\n';
        return exit_ok;
    }
    if (message == texts::connect_failed) {
        // With the outcome known, the plain no-reply report is enough; otherwise the text must say
        // that the change may have happened.
        if (!outcome_unknown(last_exchange_outcome()))
            return report_no_reply(io, message);
        io.err << change_message_text(message) << '\n';
        return exit_no_reply;
    }
    io.err << message << '\n';
    return exit_refused;
}

std::string change_message_text(std::string_view message) {
    const ChangeReport report = report_change(message, last_exchange_outcome());
    return report.unknown ? std::string(texts::outcome_unknown) + "\n" + report.cause : report.message;
}

int report_no_reply(const Streams &io, std::string_view message) {
    io.err << message << '\n';
    const ExchangeOutcome outcome = last_exchange_outcome();
    // A failure without a description adds no blank line.
    if (const std::string cause = describe_exchange_failure(outcome); !cause.empty())
        io.err << cause << '\n';
    return outcome.failure == ExchangeFailure::ca_bundle_invalid ? exit_usage : exit_no_reply;
}

// Hands the status back so that a caller can report and return in one statement.
int report_error(const Streams &io, int status, std::string_view message) {
    io.err << "vexora-cli: " << message << '\n';
    return status;
}

} // namespace vexora::cli
