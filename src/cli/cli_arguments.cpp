#include "cli/cli_arguments.h"

#include "cli/record_choices.h"

#include <algorithm>
#include <string_view>

namespace vexora::cli {
namespace {

struct CommandShape {
    std::string_view name;
    size_t arguments;
    std::string_view synopsis;
};

constexpr CommandShape commands[] = {
    {"domains", 0, "domains"},
    {"add-domain", 1, "add-domain NAME"},
    {"remove-domain", 1, "remove-domain DOMAIN"},
    {"records", 1, "records DOMAIN"},
    {"add-record", 5, "add-record DOMAIN HOST TYPE LINE VALUE [--mx N] [--ttl N]"},
    {"modify-record", 8, "modify-record DOMAIN RECORD_ID HOST TYPE LINE VALUE MX TTL"},
    {"remove-record", 2, "remove-record DOMAIN RECORD_ID"},
    {"enable", 2, "enable DOMAIN RECORD_ID"},
    {"disable", 2, "disable DOMAIN RECORD_ID"},
    {"export", 1, "export DOMAIN"},
    {"acme-auth", 0, "acme-auth"},
    {"acme-cleanup", 0, "acme-cleanup"},
};

const CommandShape *find_command(std::string_view name) {
    for (const CommandShape &shape : commands)
        if (shape.name == name)
            return &shape;
    return nullptr;
}

// The dialogs' number boxes take whole numbers only; the modify dialog's may also be left empty.
bool whole_number(std::string_view text, bool empty_allowed) {
    if (text.empty())
        return empty_allowed;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

template <typename Choices> bool one_of(const Choices &choices, std::string_view text) {
    return std::find(choices.begin(), choices.end(), text) != choices.end();
}

template <typename Choices> std::string listed(const Choices &choices) {
    std::string out;
    for (std::string_view choice : choices)
        out += (out.empty() ? "" : ", ") + std::string(choice);
    return out;
}

// The checks on what the record dialogs would have let through; empty when all is well.
std::string check_record_fields(const Invocation &call) {
    const std::vector<std::string> &a = call.arguments;
    const bool modify = call.command == "modify-record";
    const size_t first = modify ? 2 : 1; // HOST TYPE LINE VALUE start here
    if (!one_of(record_types, a[first + 1]))
        return "unknown record type \"" + a[first + 1] + "\" (one of " + listed(record_types) + ")";
    if (!one_of(record_lines, a[first + 2]))
        return "unknown line \"" + a[first + 2] + "\" (one of " + listed(record_lines) + ")";
    if (modify) {
        if (!whole_number(a[6], true) || !whole_number(a[7], true))
            return "MX and TTL must be whole numbers";
    } else if ((call.mx && !whole_number(*call.mx, false)) || (call.ttl && !whole_number(*call.ttl, false))) {
        return "--mx and --ttl take a whole number";
    }
    return {};
}

} // namespace

ParsedArguments parse_arguments(const std::vector<std::string> &arguments) {
    ParsedArguments parsed;
    Invocation &call = parsed.invocation;
    std::vector<std::string> positional;
    bool options_ended = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        if (options_ended || argument.size() < 2 || argument[0] != '-' || argument == "-") {
            positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            call.help = true;
            continue;
        }
        if (argument == "--version") {
            call.version = true;
            continue;
        }
        if (argument == "--password-stdin") {
            call.password_stdin = true;
            continue;
        }
        // A short option, or a negative number: only the long options above and below exist.
        if (argument.rfind("--", 0) != 0) {
            positional.push_back(argument);
            continue;
        }
        std::string name = argument, value;
        bool has_value = false;
        if (const size_t equals = argument.find('='); equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            has_value = true;
        }
        if (name == "--password") {
            parsed.error = "a password is never taken as an argument (every user of the machine can read "
                           "arguments): set VEXORA_PASSWORD or use --password-stdin";
            return parsed;
        }
        if (name != "--format" && name != "--mx" && name != "--ttl") {
            parsed.error = "unknown option " + name;
            return parsed;
        }
        if (!has_value) {
            if (i + 1 >= arguments.size()) {
                parsed.error = name + " needs a value";
                return parsed;
            }
            value = arguments[++i];
        }
        if (name == "--format") {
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
            (name == "--mx" ? call.mx : call.ttl) = value;
        }
    }
    if (call.help || call.version)
        return parsed;
    if (positional.empty()) {
        parsed.error = "no command given";
        return parsed;
    }
    call.command = positional.front();
    call.arguments.assign(positional.begin() + 1, positional.end());
    const CommandShape *shape = find_command(call.command);
    if (!shape) {
        parsed.error = "unknown command \"" + call.command + "\"";
        return parsed;
    }
    if (call.arguments.size() != shape->arguments) {
        parsed.error = "usage: vexora-cli " + std::string(shape->synopsis);
        return parsed;
    }
    if ((call.mx || call.ttl) && call.command != "add-record") {
        parsed.error = "--mx and --ttl belong to add-record";
        return parsed;
    }
    if (call.command == "add-record" || call.command == "modify-record")
        parsed.error = check_record_fields(call);
    return parsed;
}

std::string usage_text() {
    return R"(vexora-cli: the Vexora account's domains and DNS records from a shell.

usage: vexora-cli [--format table|tsv|json] [--password-stdin] COMMAND [ARGUMENTS]

commands:
  domains                       list the domains: 编号, 域名, 状态, 记录, group
  add-domain NAME               add a domain
  remove-domain DOMAIN          delete a domain
  records DOMAIN                list the records: 编号, 线路, 主机名, 记录值, 记录类型, MX优先级, TTL, 状态
                                (in the order the client's record list shows them)
  add-record DOMAIN HOST TYPE LINE VALUE [--mx N] [--ttl N]
                                add a record; TTL 600 and MX 0 (1 for TYPE MX) unless given
  modify-record DOMAIN RECORD_ID HOST TYPE LINE VALUE MX TTL
                                replace all fields of a record
  remove-record DOMAIN RECORD_ID
                                delete a record
  enable DOMAIN RECORD_ID       enable a record
  disable DOMAIN RECORD_ID      disable a record
  export DOMAIN                 the records as a BIND zone file ($ORIGIN, then one line per record;
                                disabled records, other lines than 默认 and URL records as comments)
  acme-auth                     certbot --manual-auth-hook: adds the TXT record _acme-challenge[.host]
                                with $CERTBOT_VALIDATION to the account's domain that is the longest
                                suffix of $CERTBOT_DOMAIN, then waits until the service lists it
                                (VEXORA_ACME_WAIT_SECONDS, at most and by default 60)
  acme-cleanup                  certbot --manual-cleanup-hook: removes the TXT record(s) acme-auth made

  DOMAIN is a domain id (all digits) or a domain name, found in the domain list.
  TYPE is one of A, CNAME, MX, URL, NS, TXT, AAAA.
  LINE is one of 默认, 电信, 联通, 教育网, 搜索引擎, 移动, 铁通, 国外, 百度, Google, 有道, 必应, 搜搜, 搜狗.
  "--" ends the options: later arguments may begin with "-".

options:
  --format table|tsv|json       lists as an aligned table with headers (the default on a terminal),
                                tab-separated lines without a header (the default otherwise; tab,
                                line feed, carriage return and backslash in a cell as \t \n \r \\),
                                or a JSON array of objects keyed by the headers
  --password-stdin              read the password from the first line of standard input
  --help, --version

environment:
  VEXORA_ACCOUNT                the account's e-mail address
  VEXORA_PASSWORD               the password (never an argument: arguments are visible to all users)
  VEXORA_API_BASE_ADDRESS       HTTPS base address of the API, ending in "/"
  VEXORA_CA_BUNDLE              an extra PEM file of trusted certificate authorities
  CERTBOT_DOMAIN, CERTBOT_VALIDATION
                                read by acme-auth and acme-cleanup

Change commands print the service's message, e.g. 添加记录成功.
exit status: 0 the list was fetched or the change succeeded; 1 the service refused (the message goes
to standard error), or no domain matches; 2 a usage or setting error; 3 no reply from the service
(连接服务器失败, or 登陆失败 for domains).
)";
}

} // namespace vexora::cli
