/*
 * Turns the words of a command line into an Invocation and builds the help from the same tables of
 * commands, options and arguments. parse_arguments first separates options from positional words,
 * then finds the command, binds the words to its argument names, checks that each option belongs
 * to it and last runs the command's own check. The first error found ends the parsing and is
 * returned as text, with nothing printed here. Since usage errors and help both go through
 * usage_line, a change to a table entry shows in both.
 */
#include "cli/cli_arguments.h"

#include "api/record_choices.h"

#include <algorithm>

namespace vexora::cli {
namespace {

// Points into the table itself, and parse_arguments stores that pointer in the Invocation, so the
// table's entries must stay in place while the Invocation is used.
const Command *find_command(std::string_view name) {
    for (const Command &command : command_table())
        if (command.name == name)
            return &command;
    return nullptr;
}

const Option *find_option(std::string_view name) {
    for (const Option &option : option_table())
        if (option.name == name)
            return &option;
    return nullptr;
}

// The words of a space-separated list in the table.
std::vector<std::string_view> words(std::string_view text) {
    // The views refer to the table's text and copy nothing. A space at the very start of the
    // remaining text yields no word, so doubled spaces do no harm and an empty list gives no
    // words.
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const size_t space = text.find(' ');
        if (space != 0)
            out.push_back(text.substr(0, space));
        if (space == std::string_view::npos)
            break;
        text.remove_prefix(space + 1);
    }
    return out;
}

bool listed_in(std::string_view list, std::string_view word) {
    // Compares whole words, so an option whose name merely begins like a listed one is not
    // accepted.
    const std::vector<std::string_view> all = words(list);
    return std::find(all.begin(), all.end(), word) != all.end();
}

// Binds the positional arguments to the command's names; false when their count does not fit.
bool bind_arguments(const Command &command, const std::vector<std::string> &values, Invocation &call) {
    // Names in the table carry their own marks: brackets for one that may be left out, a trailing
    // "..." on the last for one that takes several values.
    std::vector<std::string_view> names = words(command.arguments);
    const bool repeated = !names.empty() && names.back().ends_with("...");
    // A name in brackets may be left out ("[DOMAIN] FILE" binds one value to FILE).
    const auto optional =
        std::find_if(names.begin(), names.end(), [](std::string_view n) { return n.starts_with('['); });
    // Only a count exactly one short drops the bracketed name. With "[DOMAIN] FILE", two values
    // fill both names, one fills FILE, and none still fails the count below.
    if (optional != names.end() && values.size() + 1 == names.size())
        names.erase(optional);
    // A repeated last name needs at least one value and takes any number beyond that; otherwise
    // the counts must be equal.
    if (repeated ? values.size() < names.size() : values.size() != names.size())
        return false;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string_view name = names[i];
        // The key is stored without its marks, so callers ask for "DOMAIN" whether or not the
        // command requires it.
        if (name.starts_with('[') && name.ends_with(']'))
            name = name.substr(1, name.size() - 2);
        if (repeated && i + 1 == names.size()) {
            name.remove_suffix(3);
            // The last name takes all that is left: "DOMAIN RECORD_ID..." with example.com 11 12
            // binds DOMAIN to example.com and RECORD_ID to 11 and 12.
            call.arguments[std::string(name)].assign(values.begin() + static_cast<std::ptrdiff_t>(i), values.end());
        } else {
            call.arguments[std::string(name)] = {values[i]};
        }
    }
    return true;
}

// One entry of --help: its left part, then its summary from a fixed column on.
void append_entry(std::string &out, const std::string &left, std::string_view summary) {
    constexpr size_t summary_column = 32;
    const std::string indent(summary_column, ' ');
    out += left;
    // At least two spaces must separate the parts. A left part of 30 characters is padded to
    // column 32, while one of 31 puts the summary on the next line.
    out += left.size() + 2 > summary_column ? "\n" + indent : std::string(summary_column - left.size(), ' ');
    // Each line break within a summary is followed by the indent, so continued lines stay in the
    // summary column. The text after the last break is added below.
    for (size_t end; (end = summary.find('\n')) != std::string_view::npos; summary.remove_prefix(end + 1))
        out += std::string(summary.substr(0, end)) + "\n" + indent;
    out += std::string(summary) + "\n";
}

} // namespace

const std::string &Invocation::argument(std::string_view name) const {
    // Static, because the result is a reference and must outlast the call. A caller cannot tell a
    // missing argument from an empty one here; history_command looks into arguments itself for
    // that.
    static const std::string empty;
    const auto found = arguments.find(name);
    return found == arguments.end() || found->second.empty() ? empty : found->second.front();
}

const std::vector<std::string> &Invocation::all(std::string_view name) const {
    static const std::vector<std::string> none;
    const auto found = arguments.find(name);
    return found == arguments.end() ? none : found->second;
}

std::optional<std::string> Invocation::option(std::string_view name) const {
    const auto found = options.find(name);
    // Unlike argument, this keeps absent and empty apart: an option given as "--name=" returns an
    // empty string, one not given returns nullopt.
    if (found == options.end())
        return std::nullopt;
    return found->second;
}

ParsedArguments parse_arguments(const std::vector<std::string> &arguments) {
    ParsedArguments parsed;
    Invocation &call = parsed.invocation;
    std::vector<std::string> positional;
    std::vector<std::string> given_options; // in the order given, for the check against the command
    bool options_ended = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        // A lone "-" and negative numbers are values: only long options exist, besides -h and -V.
        if (options_ended || argument == "-" || argument.rfind("-", 0) != 0 ||
            (argument.rfind("--", 0) != 0 && argument != "-h" && argument != "-V")) {
            positional.push_back(argument);
            continue;
        }
        // Only the first "--" is swallowed. Once options_ended is set, the test above takes every
        // word as a value, a second "--" included.
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        std::string name = argument == "-h" ? "--help" : argument == "-V" ? "--version" : argument, value;
        bool has_value = false;
        // Cuts at the first "=", so the value may hold more of them: "--name=a=b" gives the value
        // "a=b". An empty value after "=" still counts as given.
        if (const size_t equals = argument.find('='); equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            has_value = true;
        }
        // Stands before the table lookup and after the cut at "=", so both "--password X" and
        // "--password=X" get this explanation. The message does not repeat the value.
        if (name == "--password") {
            parsed.error = "a password is never taken as an argument (every user of the machine can read "
                           "arguments): set VEXORA_PASSWORD or use --password-stdin";
            return parsed;
        }
        const Option *option = find_option(name);
        if (!option) {
            parsed.error = "unknown option " + name;
            return parsed;
        }
        if (option->value_name.empty()) {
            if (has_value) {
                parsed.error = name + " takes no value";
                return parsed;
            }
        } else if (!has_value) {
            if (i + 1 >= arguments.size()) {
                parsed.error = name + " needs a value";
                return parsed;
            }
            // The next word is taken whatever it looks like, even one beginning with "-", and the
            // increment keeps the loop from reading it again as an option or argument.
            value = arguments[++i];
        }
        if (name == "--help") {
            call.help = true;
        } else if (name == "--version") {
            call.version = true;
        } else if (name == "--password-stdin") {
            call.password_stdin = true;
        } else if (name == "--format") {
            // The general options are handled in these branches and never reach given_options,
            // which is why any command accepts them without listing them.
            if (value == "table")
                call.format = OutputFormat::table;
            else if (value == "tsv")
                call.format = OutputFormat::tsv;
            else if (value == "json")
                call.format = OutputFormat::json;
            else {
                parsed.error = "--format takes table, tsv or json";
                return parsed;
            }
        } else {
            // A repeated option keeps its last value. The name is noted as well because whether it
            // belongs can be judged only once the command is known, and options may come before
            // it.
            call.options[name] = value;
            given_options.push_back(name);
        }
    }
    // "help COMMAND" is "COMMAND --help"; the whole help has no command.
    if (!positional.empty() && positional.front() == "help") {
        if (positional.size() > 2) {
            parsed.error = "usage: vexora-cli help [COMMAND]";
            return parsed;
        }
        call.help = true;
        // With the word "help" gone, the command stands first, as in the "COMMAND --help" form,
        // and the code below serves both.
        positional.erase(positional.begin());
    }
    // A version request needs no command, so it returns before one is demanded. When help is asked
    // for too, parsing goes on and a wrong command name is still reported.
    if (call.version && !call.help)
        return parsed;
    if (positional.empty()) {
        if (!call.help)
            parsed.error = "no command given";
        return parsed;
    }
    call.command = find_command(positional.front());
    if (!call.command) {
        parsed.error = "unknown command \"" + positional.front() + "\"";
        return parsed;
    }
    // Returns before the arguments are bound, so "help plan" works without a domain or file and
    // misplaced options are not reported.
    if (call.help)
        return parsed;
    const Command &command = *call.command;
    // The first positional word is the command itself and is left out of the values.
    if (!bind_arguments(command, {positional.begin() + 1, positional.end()}, call)) {
        parsed.error = "usage: vexora-cli " + usage_line(command);
        return parsed;
    }
    // Goes through the names in the order given, so the error names the first misplaced option the
    // user typed.
    for (const std::string &name : given_options)
        if (!listed_in(command.options, name)) {
            parsed.error = name + " does not belong to " + std::string(command.name) + " (usage: vexora-cli " +
                           usage_line(command) + ")";
            return parsed;
        }
    // Runs last because the check receives the whole Invocation, with arguments bound and options
    // known to belong. What it returns becomes the error.
    if (command.check)
        parsed.error = command.check(call);
    return parsed;
}

std::string usage_line(const Command &command) {
    std::string line(command.name);
    for (std::string_view name : words(command.arguments))
        line += " " + std::string(name);
    for (std::string_view name : words(command.options)) {
        // An option missing from the option table is still printed, but without a value name.
        const Option *option = find_option(name);
        line += " [" + std::string(name);
        if (option && !option->value_name.empty())
            line += " " + std::string(option->value_name);
        line += "]";
    }
    return line;
}

namespace {

const Argument *find_argument(std::string_view name) {
    // The argument table holds bare names, so the marks of the command's list come off before the
    // comparison: "RECORD_ID..." is looked up as RECORD_ID and "[DOMAIN]" as DOMAIN.
    if (name.ends_with("..."))
        name.remove_suffix(3);
    if (name.starts_with('[') && name.ends_with(']'))
        name = name.substr(1, name.size() - 2);
    for (const Argument &argument : argument_table())
        if (argument.name == name)
            return &argument;
    return nullptr;
}

void append_argument(std::string &out, const Argument &argument) {
    std::string summary(argument.summary);
    if (argument.choices)
        summary += "one of " + argument.choices();
    append_entry(out, "  " + std::string(argument.name), summary);
}

void append_option(std::string &out, const Option &option) {
    std::string left = "  " + std::string(option.name);
    if (!option.value_name.empty())
        left += " " + std::string(option.value_name);
    append_entry(out, left, option.summary);
}

} // namespace

std::string command_help(const Command &command) {
    std::string out = "Usage: vexora-cli " + usage_line(command) + "\n\n" + std::string(command.summary) + "\n";
    // The heading appears only when the command takes arguments. A name without a table entry is
    // passed over here, though the usage line still shows it.
    if (const std::vector<std::string_view> names = words(command.arguments); !names.empty()) {
        out += "\nArguments:\n";
        for (std::string_view name : names)
            if (const Argument *argument = find_argument(name))
                append_argument(out, *argument);
    }
    if (const std::vector<std::string_view> names = words(command.options); !names.empty()) {
        out += "\nOptions:\n";
        for (std::string_view name : names)
            if (const Option *option = find_option(name))
                append_option(out, *option);
    }
    out += "\nEvery command also takes --format table|tsv|json and --password-stdin; vexora-cli --help\n"
           "has them, the settings and the exit status.\n";
    if (!command.example.empty())
        out += "\nExample:\n  " + std::string(command.example) + "\n";
    return out;
}

std::string usage_text() {
    // "Usage:" as help2man reads it for the manual page's synopsis.
    std::string out = "vexora-cli: the Vexora account's domains and DNS records from a shell.\n\n"
                      "Usage: vexora-cli [--format table|tsv|json] [--password-stdin] COMMAND [ARGUMENTS]\n\n"
                      "Commands:\n";
    // Lists the commands in table order. A usage line with several options is often longer than
    // the column allows, and append_entry then moves its summary to the next line.
    for (const Command &command : command_table())
        append_entry(out, "  " + usage_line(command), command.summary);
    // "help" is added by hand, because parse_arguments treats it as a word of its own before the
    // command lookup.
    append_entry(out, "  help [COMMAND]", "this text, or the command's own (also COMMAND --help)");
    out += "\nArguments:\n";
    for (const Argument &argument : argument_table())
        append_argument(out, argument);
    out += "  \"--\" ends the options: later arguments may begin with \"-\".\n";
    // The three headings help2man turns into the manual page's sections of those names.
    out += R"(
JSON (--format json): an array of objects, one a row, keys in column order; ids stay strings, and a
number the service sent as no whole number stays a string:
  domains  {"id": string, "name": string, "status": "正常" or "暂停", "records": number,
            "group": string}
  records  {"id": string, "line": string, "host": string, "value": string, "type": string,
            "mx": number, "ttl": number, "enabled": boolean}
JSON of plan and apply: one object, {"create", "modify", "remove", "unchanged", "kept": number,
"changes": [{"action": "create", "modify" or "remove", "id": string or null, "file_line": number
or null, "before": record or null, "after": record or null}], "skipped": [{"file_line", "record",
"reason"}], "errors": [{"file_line", "reason"}], "warnings": [string], "removal_limit": string or
null}, records with the keys above but "id"; apply adds "snapshot", "done", "failure", "restore".

Change commands print the service's message, e.g. 添加记录成功; with several RECORD_IDs, one line
each, and a refused login (账号验证失败) ends the run, naming the ids not sent.

Exit status: 0 the list was fetched or the change succeeded; 1 the service refused (the message goes
to standard error), or no domain matches; 2 a usage or setting error, or FILE holds errors
(FILE:LINE: reason); 3 no reply from the service (连接服务器失败, or 登陆失败 for domains); 4 plan
--exit-code: changes are pending (no error has this status).
)";
    // The option list is built from the table and placed between two fixed texts. Those texts are
    // literal, so a changed setting, JSON key or exit status must be edited there by hand.
    out += "\nOptions:\n";
    for (const Option &option : option_table())
        append_option(out, option);
    out += R"(
Environment:
  VEXORA_ACCOUNT                the account's e-mail address
  VEXORA_PASSWORD               the password (never an argument: arguments are visible to all users)
  VEXORA_API_BASE_ADDRESS       HTTPS base address of the API, ending in "/"
  VEXORA_CA_BUNDLE              an extra PEM file of trusted certificate authorities
  CERTBOT_DOMAIN, CERTBOT_VALIDATION
                                read by acme-auth and acme-cleanup
  VEXORA_ACME_WAIT_SECONDS      how long acme-auth waits for its record to be listed and served (at
                                most 60)
  VEXORA_DNS_SERVERS            the name servers that acme-auth and served ask, HOST:PORT,... (HOST
                                an IPv4 address or [IPv6]); none: acme-auth asks none. Unset: the
                                zone's NS records, through the system's resolver
  VEXORA_CREDENTIALS_FILE       the credentials file to read (then no other), e.g. one per account
  XDG_CONFIG_HOME, HOME         where the credentials file below is looked for

credentials file, read when neither VEXORA_ACCOUNT, VEXORA_PASSWORD nor --password-stdin is given
(certbot.timer, cron and sudo run hooks without the user's environment):
  $VEXORA_CREDENTIALS_FILE, else $XDG_CONFIG_HOME/vexora/credentials (else
  ~/.config/vexora/credentials), for root then /etc/vexora/credentials; lines account=ADDRESS and
  password=PASSWORD, and where the environment does not set them api=ADDRESS, ca_bundle=FILE and
  dns_servers=HOST:PORT,... (VEXORA_API_BASE_ADDRESS, VEXORA_CA_BUNDLE, VEXORA_DNS_SERVERS);
  refused unless only its owner can read it (chmod 600)

Examples:
  $ vexora-cli records example.com --type mx
  $ id=$(vexora-cli add-record example.com www A 默认 203.0.113.10 | tail -n 1)
  $ vexora-cli disable example.com "$id"
  $ vexora-cli export example.com > example.com.zone
  $ vexora-cli plan example.com example.com.zone
  $ vexora-cli help add-record
)";
    return out;
}

} // namespace vexora::cli
