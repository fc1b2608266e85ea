/*
 * Turns the command line into an Options value and prints nothing itself. parse_options walks the
 * words, stops at the first mistake and leaves its text in Options::error, so a caller has to look
 * there before using the rest. What describes a new key gathers in Options::key, and the rules
 * that tie options together are checked after the walk, which lets them come in any order.
 * Listening addresses go through parse_listen, the key's limits through the key file's own parser.
 */
#include "ddns/ddns_options.h"

#include "api/record_choices.h"
#include "ddns/ddns_socket.h"
#include "text/ascii_case.h"
#include "zone/international_name.h"

namespace vexora::ddns {

// Brackets are looked at first, then a single colon; text with several colons and no brackets is
// taken whole as an IPv6 address. "[::1]:5353" has its bracket at 4, giving host "::1" and port
// text "5353"; "::1" stays whole and gets port 53.
bool parse_listen(const std::string &text, std::string &address, unsigned &port) {
    std::string host = text, port_text;
    if (text.starts_with('[')) {
        const size_t close = text.find(']');
        if (close == std::string::npos)
            return false;
        host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':')
                return false;
            port_text = text.substr(close + 2);
        }
    } else if (const size_t colon = text.rfind(':'); colon != std::string::npos && text.find(':') == colon) {
        host = text.substr(0, colon);
        port_text = text.substr(colon + 1);
    }
    // The converted bytes are thrown away: the calls just tell whether host is a numeric address.
    // A name such as localhost is refused, as inet_pton looks nothing up. Sixteen bytes hold
    // either family.
    unsigned char bytes[16];
    if (inet_pton(AF_INET, host.c_str(), bytes) != 1 && inet_pton(AF_INET6, host.c_str(), bytes) != 1)
        return false;
    unsigned number = 53;
    if (!text.starts_with('[') && text.find(':') != text.rfind(':'))
        port_text.clear(); // a bare IPv6 address
    if (!port_text.empty()) {
        // At most five digits keeps std::stoul from throwing on a huge number, and the digit check
        // refuses the signs and spaces it would accept. 99999 passes here and fails the range
        // check below. 0 is let through: run_server then takes a free port.
        if (port_text.size() > 5 || port_text.find_first_not_of("0123456789") != std::string::npos)
            return false;
        number = static_cast<unsigned>(std::stoul(port_text));
        if (number > 65535)
            return false;
    }
    // The outputs are written here, after the last check, so a refused text leaves the caller's
    // address and port as they were.
    address = host;
    port = number;
    return true;
}

Options parse_options(const std::vector<std::string> &arguments) {
    Options options;
    bool key_option = false;
    for (size_t i = 0; i < arguments.size() && options.error.empty(); ++i) {
        const std::string &word = arguments[i];
        // Takes the next word and moves i past it, so the loop doesn't read it as an option. At
        // the end of the list it sets the error and returns an empty string, which is why callers
        // test options.error before they judge the value. A following word that starts with dashes
        // is still taken as the value.
        const auto value = [&]() -> std::string {
            if (i + 1 >= arguments.size()) {
                options.error = word + " needs a value";
                return {};
            }
            return arguments[++i];
        };
        if (word == "--help" || word == "-h") {
            options.help = true;
        } else if (word == "--version") {
            options.version = true;
        } else if (word == "--password-stdin") {
            options.password_stdin = true;
        } else if (word == "--listen") {
            const std::string text = value();
            if (options.error.empty() && !parse_listen(text, options.address, options.port))
                options.error = "--listen " + text + ": not ADDR:PORT (127.0.0.1:5353, [::1]:5353)";
        } else if (word == "--new-key") {
            options.new_key = true;
            const std::string name = value();
            const std::optional<std::string> normal = zone::a_label_name(name);
            if (options.error.empty() && (!normal || normal->empty()))
                options.error = "--new-key " + name + ": a key's name is a DNS name (acme.example.com)";
            else
                options.key.name = normal.value_or("");
        } else if (word == "--algorithm") {
            // Lower-cased before the check, so HMAC-SHA256 is accepted and kept as hmac-sha256.
            options.key.algorithm = ascii_lower(value());
            key_option = true;
            if (options.error.empty() && !is_key_algorithm(options.key.algorithm))
                options.error =
                    "--algorithm " + options.key.algorithm + ": hmac-sha256, hmac-sha512, hmac-sha1 or hmac-md5";
        } else if (word == "--zone" || word == "--name" || word == "--below" || word == "--first-label" ||
                   word == "--type") {
            key_option = true;
            // The key file's own reading checks each, so --new-key never prints a line it refuses.
            std::string line = "k hmac-sha256 AAAA " + word.substr(2) + "=" + value();
            if (options.error.empty()) {
                // "--type TXT" is tried as the line "k hmac-sha256 AAAA type=TXT zone=*". The
                // name, algorithm and secret are fillers, and so is zone=* for options other than
                // --zone; just the part the option stands for is copied into options.key below.
                const KeyFile probe = parse_key_file(line + (word == "--zone" ? "" : " zone=*"), word);
                if (!probe.problem.empty()) {
                    // Cuts the problem's text after its first ": ", leaving the explanation
                    // without what stands before it.
                    options.error = probe.problem.substr(probe.problem.find(": ") + 2);
                } else {
                    // Relies on a line without a problem giving a key. The values are appended, so
                    // a repeated option adds to the earlier ones, and --name, --below and
                    // --first-label share the one list of names.
                    const DdnsKey &read = probe.keys.front();
                    if (word == "--zone")
                        options.key.zones.insert(options.key.zones.end(), read.zones.begin(), read.zones.end());
                    else if (word == "--type")
                        options.key.types.insert(options.key.types.end(), read.types.begin(), read.types.end());
                    else
                        options.key.names.insert(options.key.names.end(), read.names.begin(), read.names.end());
                }
            }
        } else if (word == "--transfer") {
            key_option = true;
            options.key.transfer = true;
        } else {
            options.error = "unknown option " + word;
        }
    }
    // Checked after the walk, so "--zone example.com --new-key k.example.com" is as good as the
    // other order. An earlier error is kept, as it is the first thing to put right.
    if (options.error.empty() && key_option && !options.new_key)
        options.error = "--algorithm, --zone, --name, --below, --first-label, --type and --transfer go with --new-key";
    if (options.error.empty() && options.new_key && options.key.zones.empty())
        options.error = "--new-key needs --zone ZONE (or --zone '*' for every zone of the account)";
    // Filled in last, so an algorithm given by the user stays and an empty one means that none was
    // named.
    if (options.key.algorithm.empty())
        options.key.algorithm = default_algorithm;
    return options;
}

std::string usage_text() {
    return R"(Usage: vexora-ddns [--listen ADDR:PORT] [--password-stdin]
  or:  vexora-ddns --new-key NAME --zone ZONE [KEY OPTION]... [--listen ADDR:PORT]

A name server for the account's zones that takes RFC 2136 updates signed with TSIG and carries them
out through the service's API, so nsupdate, knsupdate, certbot's rfc2136 plugin, lego, Kea and
ddclient change the account's records. It answers SOA, NS and the records of the line 默认, and
zone transfers (AXFR) to keys that may transfer. Updates must be signed by a key of the key file.

Options:
  --listen ADDR:PORT   where to answer, UDP and TCP (default 127.0.0.1:53; [::1]:PORT for IPv6)
  --password-stdin     read the password from the first line of standard input
  --new-key NAME       print a new key: its line for the key file, nsupdate's key file and
                       certbot's rfc2136 ini, with what the options below let it change
  --zone ZONE          a zone the key may change (again for more; '*' for every zone)
  --name NAME          a name it may change (relative to the zone, or absolute with a final dot)
  --below NAME         a name and every name below it
  --first-label LABEL  every name whose first label is LABEL (_acme-challenge for ACME)
  --type TYPE          a type it may change (A, AAAA, CNAME, MX, NS, TXT); default every one
  --transfer           the key may list its zones by AXFR
  --algorithm ALG      hmac-sha256 (default), hmac-sha512, or the weak hmac-sha1 and hmac-md5
  --help, --version

Environment:
  VEXORA_ACCOUNT, VEXORA_PASSWORD   the account, as vexora-cli takes it (never an argument)
  VEXORA_API_BASE_ADDRESS, VEXORA_CA_BUNDLE   as for vexora-cli
  XDG_CONFIG_HOME, HOME             where the key file and the credentials file are
  APPDATA                           on Windows, where the key file is (vexora\ddns-keys)
  XDG_DATA_HOME                     where the change journal and the zones' serials are kept

key file, $XDG_CONFIG_HOME/vexora/ddns-keys (else ~/.config/vexora/ddns-keys), one key a line:
  NAME ALGORITHM SECRET, then what the key may change: zone=ZONE[,ZONE] (or zone=*), name=NAME,
  below=NAME, first-label=LABEL, type=TYPE[,TYPE], transfer; '#' starts a comment; refused unless
  only its owner can read it (chmod 600)

Exit status: 0 stopped by SIGINT or SIGTERM, or --new-key printed its key; 2 a usage error, a key
file or credentials that cannot be used, or an address it cannot listen on.

Examples:
  $ vexora-ddns --new-key acme.example.com --zone example.com --first-label _acme-challenge --type TXT
  $ VEXORA_ACCOUNT=me@example.com vexora-ddns --listen 127.0.0.1:5353 --password-stdin < password
  $ nsupdate -k acme.key update.txt
)";
}

} // namespace vexora::ddns
