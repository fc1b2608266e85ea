#pragma once
// What a command tells its caller, and where its texts go.

#include <ostream>
#include <string>
#include <string_view>

namespace vexora::cli {

enum ExitStatus : int {
    exit_ok = 0,
    exit_refused = 1, // the service said no, or nothing in the account matches
    exit_usage = 2,   // the command line or a setting is wrong
    exit_no_reply = 3,
    exit_changes_pending = 4, // plan --exit-code: the zone differs from the file
};

struct Streams {
    std::ostream &out;
    std::ostream &err;
};

// Writes a change operation's message: its success text on standard output (0), "连接服务器失败"
// on standard error (3), any other text on standard error (1). A change whose request went out
// without a reply reads "结果未知" and why (3): it may have been carried out.
int report_message(const Streams &io, std::string_view message, std::string_view success_text);

// A change's message as report_message writes it (the last exchange decides "结果未知"), for a
// report of its own; "结果未知" is followed by its cause on the next line.
std::string change_message_text(std::string_view message);

// "连接服务器失败" or "登陆失败", then on the next line why no reply arrived (the last exchange's
// cause, in Chinese). 3, or 2 when the cause is a setting: the extra certificate authorities.
int report_no_reply(const Streams &io, std::string_view message);

// An error of this tool's own on standard error, behind the program's name.
int report_error(const Streams &io, int status, std::string_view message);

} // namespace vexora::cli
