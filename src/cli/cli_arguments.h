#pragma once
// The command line, parsed by hand: a few options and one command with its fixed arguments.

#include "cli/output_format.h"

#include <optional>
#include <string>
#include <vector>

namespace vexora::cli {

struct Invocation {
    std::optional<OutputFormat> format; // unset: table on a terminal, tsv otherwise
    bool password_stdin = false;
    bool help = false;
    bool version = false;
    std::string command;
    std::vector<std::string> arguments;
    // add-record only; unset means the add dialog's defaults.
    std::optional<std::string> mx, ttl;
};

struct ParsedArguments {
    Invocation invocation;
    std::string error; // a usage error, for standard error; empty when the line was understood
};

// Options may stand anywhere; "--" ends them, so a later argument may begin with "--".
ParsedArguments parse_arguments(const std::vector<std::string> &arguments);

// What --help prints.
std::string usage_text();

inline constexpr const char *cli_version = "1.0.0";

} // namespace vexora::cli
