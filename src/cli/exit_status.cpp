#include "cli/exit_status.h"

#include "api/message_texts.h"

namespace vexora::cli {

int report_message(const Streams &io, std::string_view message, std::string_view success_text) {
    if (message == success_text) {
        io.out << message << '\n';
        return exit_ok;
    }
    io.err << message << '\n';
    return message == texts::connect_failed ? exit_no_reply : exit_refused;
}

int report_error(const Streams &io, int status, std::string_view message) {
    io.err << "vexora-cli: " << message << '\n';
    return status;
}

} // namespace vexora::cli
