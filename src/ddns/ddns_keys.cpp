/*
 * Turns the key file's text into checked DdnsKey values, answers what a key may change, and makes
 * and prints new keys. Reading goes from read_key_file through parse_key_file, which cuts the text
 * into lines and has parse_line fill one key from each; the first bad line voids the whole file.
 * The covers_ methods then compare names as plain strings, so they depend on the forms parsing
 * stored. Writing runs the other way: new_secret makes the secret, key_file_line writes a line
 * parse_line can read, and new_key_text wraps it for printing. Nothing is shared between calls.
 */
#include "ddns/ddns_keys.h"

#include "api/client_state.h"
#include "api/credentials_file.h"
#include "api/record_choices.h"
#include "text/ascii_case.h"
#include "text/escaped_text.h"
#include "text/process_text.h"
#include "transport/secure_zero.h"
#include "zone/international_name.h"

#include <ldns/ldns.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

namespace vexora::ddns {
namespace {

// Lower case, since is_key_algorithm compares exactly. hmac_of in ddns_message.cpp picks its
// digest by these same four strings and returns an empty MAC for others, so a name added here
// needs a branch there.
constexpr std::array<std::string_view, 4> algorithms = {"hmac-sha256", "hmac-sha512", "hmac-sha1", "hmac-md5"};
// A file of a few hundred keys is far below this; more is no key file.
constexpr size_t key_file_limit = 256 * 1024;

// Empty pieces are dropped: "a,,b" gives a and b, and an empty text gives no parts at all, which
// parse_line relies on to refuse "zone=". The parts are views into text and last no longer than it
// does.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // With end at text.size() the next start is one past it, which ends the loop; an empty text
    // takes one turn and adds nothing.
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        const size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t')
            ++at;
        // Trailing blanks leave at equal to start at the line's end, which is no word.
        if (at > start)
            out.push_back(line.substr(start, at - start));
    }
    return out;
}

// A name of the file in the form names are compared in; a final dot kept when keep_dot.
std::optional<std::string> file_name(std::string_view text, bool keep_dot) {
    if (text == "@")
        return std::string("@");
    const bool absolute = text.ends_with('.');
    std::optional<std::string> name = zone::a_label_name(text);
    if (!name || name->empty())
        return std::nullopt;
    return *name + (absolute && keep_dot ? "." : "");
}

// Decodes the secret only to see that it is base64 of at least one byte; the key keeps the text,
// and the decoded bytes are wiped before they are freed.
bool valid_secret(std::string_view secret) {
    if (secret.empty())
        return false;
    ldns_rdf *bytes = nullptr;
    // ldns wants a terminated string, which a view into the line is not, hence the copy.
    const bool valid =
        ldns_str2rdf_b64(&bytes, std::string(secret).c_str()) == LDNS_STATUS_OK && bytes && ldns_rdf_size(bytes) > 0;
    if (bytes) {
        secure_zero(ldns_rdf_data(bytes), ldns_rdf_size(bytes));
        ldns_rdf_deep_free(bytes);
    }
    return valid;
}

// The rdf holds its own copy of the bytes, so that copy and the text ldns allocates are both wiped
// here, while the caller still has to wipe the bytes it passed. Empty when ldns could not make
// either.
std::string base64(const uint8_t *bytes, size_t size) {
    ldns_rdf *rdf = ldns_rdf_new_frm_data(LDNS_RDF_TYPE_B64, size, bytes);
    if (!rdf)
        return {};
    char *text = ldns_rdf2str(rdf);
    secure_zero(ldns_rdf_data(rdf), ldns_rdf_size(rdf));
    ldns_rdf_deep_free(rdf);
    if (!text)
        return {};
    std::string out = text;
    secure_zero(text, out.size());
    std::free(text);
    return out;
}

// One key line into key; the reason it is refused otherwise.
std::string parse_line(std::string_view line, DdnsKey &key) {
    const std::vector<std::string_view> parts = words(line);
    if (parts.size() < 3)
        return "a key line is NAME ALGORITHM SECRET followed by what the key may change (zone=...)";
    // A key's name is relative to no zone, so "@", which file_name lets through for the rules, is
    // refused here.
    const std::optional<std::string> name = file_name(parts[0], false);
    if (!name || *name == "@")
        return "the key's name is no DNS name";
    key.name = *name;
    key.algorithm = ascii_lower(parts[1]);
    if (!is_key_algorithm(key.algorithm))
        return "unknown algorithm (hmac-sha256, hmac-sha512, hmac-sha1 or hmac-md5)";
    if (!valid_secret(parts[2]))
        return "the secret is not base64";
    key.secret = parts[2];
    for (size_t i = 3; i < parts.size(); ++i) {
        const std::string_view word = parts[i];
        // Taken before the search for '=' because it is the one word without a value; any other
        // word without '=' ends with no values and is refused.
        if (word == "transfer") {
            key.transfer = true;
            continue;
        }
        const size_t equals = word.find('=');
        const std::string_view what = word.substr(0, equals);
        const std::vector<std::string_view> values =
            equals == std::string_view::npos ? std::vector<std::string_view>{} : split(word.substr(equals + 1), ',');
        if (values.empty())
            return "\"" + tsv_escape(word) + "\" is none of zone=, name=, below=, first-label=, type=, transfer";
        // Values add up, within a word and across words: "zone=a.example,b.example" and two
        // separate zone= words give the same two zones.
        for (const std::string_view value : values) {
            if (what == "zone") {
                const std::optional<std::string> zone = value == "*" ? std::string("*") : file_name(value, false);
                if (!zone || *zone == "@")
                    return "zone=" + tsv_escape(value) + " is no DNS name";
                key.zones.push_back(*zone);
            } else if (what == "name" || what == "below") {
                // The final dot is kept, since rule_name tells an absolute rule from a relative
                // one by it alone.
                const std::optional<std::string> rule = file_name(value, true);
                if (!rule)
                    return std::string(what) + "=" + tsv_escape(value) + " is no DNS name";
                key.names.push_back({what == "name" ? NameRule::Kind::exact : NameRule::Kind::below, *rule});
            } else if (what == "first-label") {
                // covers_name compares this with the text before a name's first dot, so a value
                // holding a dot could never match.
                if (value.find('.') != std::string_view::npos)
                    return "first-label=" + tsv_escape(value) + " is more than one label";
                key.names.push_back({NameRule::Kind::first_label, ascii_lower(value)});
            } else if (what == "type") {
                const std::string_view type = record_type_named(value);
                if (type.empty() || type == "URL")
                    return "type=" + tsv_escape(value) + ": the types are A, AAAA, CNAME, MX, NS and TXT";
                key.types.emplace_back(type);
            } else {
                return "\"" + tsv_escape(word) + "\" is none of zone=, name=, below=, first-label=, type=, transfer";
            }
        }
    }
    // Unlike names and types, where an empty list means no limit, an empty zone list covers
    // nothing, so the line has to name a zone.
    if (key.zones.empty())
        return "the key names no zone (zone=NAME, or zone=* for every zone of the account)";
    return {};
}

// The absolute name a rule names within zone (no final dot).
std::string rule_name(const std::string &rule, std::string_view zone) {
    if (rule == "@")
        return std::string(zone);
    if (rule.ends_with('.'))
        return rule.substr(0, rule.size() - 1);
    return rule + "." + std::string(zone);
}

} // namespace

bool is_key_algorithm(std::string_view algorithm) {
    return std::find(algorithms.begin(), algorithms.end(), algorithm) != algorithms.end();
}

// A zone matches only itself: zone=example.org does not cover a separate zone sub.example.org.
bool DdnsKey::covers_zone(std::string_view zone) const {
    return std::any_of(zones.begin(), zones.end(), [&](const std::string &z) { return z == "*" || z == zone; });
}

bool DdnsKey::covers_name(std::string_view name, std::string_view zone) const {
    if (names.empty())
        return true;
    // One matching rule is enough; rules only add names and cannot take away what another allows.
    return std::any_of(names.begin(), names.end(), [&](const NameRule &rule) {
        switch (rule.kind) {
        case NameRule::Kind::exact:
            return name == rule_name(rule.name, zone);
        case NameRule::Kind::below: {
            const std::string top = rule_name(rule.name, zone);
            // The dot in front of top holds the match to whole labels: below=home in example.org
            // covers home.example.org and a.home.example.org, but not myhome.example.org.
            return name == top || (name.size() > top.size() && name.ends_with("." + top));
        }
        case NameRule::Kind::first_label:
            break;
        }
        return name.substr(0, name.find('.')) == rule.name;
    });
}

bool DdnsKey::covers_type(std::string_view type) const {
    return types.empty() || std::find(types.begin(), types.end(), type) != types.end();
}

std::string key_file_path() {
#ifdef _WIN32
    // The roaming profile, which Windows gives the user's account alone.
    const std::string profile = environment_value("APPDATA").value_or("");
    return profile.empty() ? std::string() : profile + "\\vexora\\ddns-keys";
#else
    const std::string config = environment_value("XDG_CONFIG_HOME").value_or("");
    const std::string home = environment_value("HOME").value_or("");
    // Only an absolute path counts; a relative or unset value falls through to HOME, and an empty
    // result makes read_key_file report a problem.
    if (config.starts_with('/'))
        return config + "/vexora/ddns-keys";
    if (home.starts_with('/'))
        return home + "/.config/vexora/ddns-keys";
    return {};
#endif
}

KeyFile parse_key_file(std::string_view text, const std::string &path) {
    KeyFile file;
    size_t start = 0;
    // Blank and comment lines are counted too, so number is the line as an editor shows it.
    for (int number = 1; start < text.size(); ++number) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // words splits at blanks and tabs only, so the carriage return of a CRLF line would stick
        // to its last word.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#')
            continue;
        DdnsKey key;
        key.file_line = number;
        if (const std::string why = parse_line(line, key); !why.empty()) {
            // The line's text may hold a secret: only its number is said.
            file.problem = tsv_escape(path) + ":" + std::to_string(number) + ": " + why;
            break;
        }
        // find_key returns the first match, so a second key of the same name would never be used.
        if (find_key(file.keys, key.name)) {
            file.problem = tsv_escape(path) + ":" + std::to_string(number) + ": a second key named " + key.name;
            break;
        }
        file.keys.push_back(std::move(key));
    }
    if (file.problem.empty() && file.keys.empty())
        file.problem = tsv_escape(path) + " holds no key (vexora-ddns --new-key NAME --zone ZONE makes one)";
    // All or nothing: after a problem no earlier key stays usable. The secrets are wiped before
    // clear, which frees the strings without overwriting them.
    if (!file.problem.empty())
        for (DdnsKey &key : file.keys)
            wipe(key.secret);
    if (!file.problem.empty())
        file.keys.clear();
    return file;
}

KeyFile read_key_file(const std::string &path) {
    KeyFile file;
    if (path.empty()) {
        file.problem = "no key file: set XDG_CONFIG_HOME or HOME";
        return file;
    }
    std::string text;
    int errno_found = 0;
    file.problem = read_private_file(path, key_file_limit, text, errno_found);
    // Replaces the reader's own message with one that says how to make the file.
    if (errno_found == ENOENT)
        file.problem =
            tsv_escape(path) + " does not exist: vexora-ddns --new-key NAME --zone ZONE prints a key's line for it";
    if (file.problem.empty())
        file = parse_key_file(text, path);
    // The keys hold their own copies of the secrets by now, so the file's text can be wiped
    // whether parsing succeeded or not.
    wipe(text);
    return file;
}

// The pointer points into keys and is valid only until that vector changes or goes away;
// read_message stores it in the Message it returns.
const DdnsKey *find_key(const std::vector<DdnsKey> &keys, std::string_view name) {
    const std::string wanted = zone::normalised_name(name);
    for (const DdnsKey &key : keys)
        if (key.name == wanted)
            return &key;
    return nullptr;
}

std::string new_secret(std::string_view algorithm) {
    std::array<uint8_t, 64> bytes{};
    // The array has room for the larger size; the other three algorithms use its first 32 bytes,
    // which make 44 base64 characters, against 88 for 64 bytes.
    const size_t size = algorithm == "hmac-sha512" ? 64 : 32;
    // OpenSSL's generator, seeded by the system's, on every system alike.
    if (RAND_bytes(bytes.data(), static_cast<int>(size)) != 1)
        return {};
    std::string secret = base64(bytes.data(), size);
    secure_zero(bytes.data(), bytes.size());
    return secret;
}

std::string key_file_line(const DdnsKey &key) {
    std::string line = key.name + " " + key.algorithm + " " + key.secret;
    // Writes the list as one word, as in " zone=a.example,b.example"; an empty list is left out,
    // which for types reads back as every type.
    const auto list = [&](std::string_view what, const std::vector<std::string> &values) {
        if (values.empty())
            return;
        line += " " + std::string(what) + "=";
        for (size_t i = 0; i < values.size(); ++i)
            line += (i ? "," : "") + values[i];
    };
    list("zone", key.zones);
    // Each rule gets a word of its own, because the kinds may alternate and the order is kept.
    for (const NameRule &rule : key.names)
        line += std::string(rule.kind == NameRule::Kind::exact   ? " name="
                            : rule.kind == NameRule::Kind::below ? " below="
                                                                 : " first-label=") +
                rule.name;
    list("type", key.types);
    if (key.transfer)
        line += " transfer";
    return line;
}

// The text holds the secret three times, once for each program's format, so whoever receives it
// has to treat it as the key itself.
std::string new_key_text(const DdnsKey &key, std::string_view server, unsigned port) {
    std::string upper = key.algorithm;
    // Certbot's file gets the algorithm in capitals, hmac-sha256 as HMAC-SHA256; digits and
    // hyphens pass unchanged.
    for (char &c : upper)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    const std::string where = key_file_path().empty() ? std::string("the key file") : key_file_path();
    return "# vexora-ddns: add this line to " + tsv_escape(where) + " (chmod 600)\n" + key_file_line(key) +
           "\n\n# nsupdate -k FILE and knsupdate -k FILE: this in FILE\n"
           "key \"" +
           key.name + "\" {\n\talgorithm " + key.algorithm + ";\n\tsecret \"" + key.secret +
           "\";\n};\n\n# certbot --dns-rfc2136 --dns-rfc2136-credentials FILE: this in FILE (chmod 600)\n"
           "dns_rfc2136_server = " +
           std::string(server) + "\ndns_rfc2136_port = " + std::to_string(port) + "\ndns_rfc2136_name = " + key.name +
           "\ndns_rfc2136_secret = " + key.secret + "\ndns_rfc2136_algorithm = " + upper + "\n";
}

} // namespace vexora::ddns
