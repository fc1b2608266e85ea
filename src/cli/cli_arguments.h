#pragma once
// The command line: one table of commands, from which the parser, the dispatch and --help are made.

#include "cli/exit_status.h"
#include "cli/output_format.h"

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexora::cli {

struct Invocation;

// A command's own checks of what it was given, beyond the count of arguments; empty when all is well.
using ArgumentCheck = std::string (*)(const Invocation &call);
using CommandHandler = int (*)(const Invocation &call, OutputFormat format, const Streams &io);

struct Command {
    std::string_view name;
    // The positional arguments' names in order; a last name ending in "..." takes one or more.
    std::string_view arguments;
    // The command's own options, by name ("--mx --ttl"); the global ones are allowed everywhere.
    std::string_view options;
    CommandHandler run;
    // What --help says of it; further lines start with a line feed.
    std::string_view summary;
    ArgumentCheck check = nullptr;
    // A command line for its own help, as a reader would type it.
    std::string_view example = {};
    // Whether it speaks to the service, and so needs the credentials.
    bool uses_service = true;
};

// A positional argument's name in the usage lines, and what it is; choices, when set, lists the
// values it takes.
struct Argument {
    std::string_view name;
    std::string_view summary;
    std::string (*choices)() = nullptr;
};

// An option: with a value when value_name is set ("--ttl N"), else a flag.
struct Option {
    std::string_view name;
    std::string_view value_name;
    std::string_view summary;
};

// Every command, in the order --help lists them (defined beside their handlers).
std::span<const Command> command_table();
// Every option, global ones first.
std::span<const Option> option_table();
// Every positional argument's name that the commands use.
std::span<const Argument> argument_table();

struct Invocation {
    const Command *command = nullptr;
    std::optional<OutputFormat> format; // unset: table on a terminal, tsv otherwise
    bool password_stdin = false;
    bool help = false; // with command set: that command's help
    bool version = false;
    // The positional arguments by their names in the table.
    std::map<std::string, std::vector<std::string>, std::less<>> arguments;
    // The command's options as given; a flag holds the empty text.
    std::map<std::string, std::string, std::less<>> options;

    // The one value of a positional argument (the first of a repeated one).
    const std::string &argument(std::string_view name) const;
    // Every value of a repeated argument.
    const std::vector<std::string> &all(std::string_view name) const;
    std::optional<std::string> option(std::string_view name) const;
    bool flag(std::string_view name) const { return options.contains(name); }
};

struct ParsedArguments {
    Invocation invocation;
    std::string error; // one line for standard error; empty when the line was understood
};

// Options may stand anywhere; "--" ends them, so a later argument may begin with "-".
ParsedArguments parse_arguments(const std::vector<std::string> &arguments);

// "name ARG... [--option VALUE]": the usage line of one command.
std::string usage_line(const Command &command);

// What --help prints.
std::string usage_text();
// What "COMMAND --help" and "help COMMAND" print: usage, what it does, its arguments and options,
// an example.
std::string command_help(const Command &command);

inline constexpr const char *cli_version = "1.0.0";

} // namespace vexora::cli
