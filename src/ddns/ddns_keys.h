#pragma once
// The TSIG keys vexora-ddns takes updates under, and what each may change: kept in a file only its
// owner can read, as the credentials are, since a key is as good as the password for what it covers.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexora::ddns {

// The algorithms a key may name, as the protocol writes them (without a final dot). hmac-sha256 is
// a key's default.
inline constexpr std::string_view default_algorithm = "hmac-sha256";
bool is_key_algorithm(std::string_view algorithm);

// A rule for the names a key may change: one name, a name and every name below it, or every name
// whose first label is this (first_label "_acme-challenge": the challenges of every name of the zone).
struct NameRule {
    enum class Kind { exact, below, first_label };
    Kind kind = Kind::exact;
    // exact and below: relative to the zone ("@" for the apex) unless absolute, A-label form, lower
    // case, an absolute one with its final dot; first_label: the label in lower case.
    std::string name;
};

struct DdnsKey {
    std::string name;      // lower case, without the final dot
    std::string algorithm; // one of is_key_algorithm's
    std::string secret;    // base64, as the file holds it
    // "*" alone: every zone of the account; else zone names in A-label form.
    std::vector<std::string> zones;
    std::vector<NameRule> names;    // none: every name of its zones
    std::vector<std::string> types; // none: every type the service holds
    bool transfer = false;          // may list its zones by AXFR
    int file_line = 0;

    bool covers_zone(std::string_view zone) const;
    // name and zone in A-label form, lower case, without a final dot; name within zone.
    bool covers_name(std::string_view name, std::string_view zone) const;
    bool covers_type(std::string_view type) const;
};

struct KeyFile {
    std::vector<DdnsKey> keys;
    std::string problem; // one line for standard error: the file cannot be used
};

// $XDG_CONFIG_HOME/vexora/ddns-keys (~/.config when unset); empty when there is no home.
std::string key_file_path();

// Reads and checks the key file at path, refused as the credentials file is (no regular file,
// another owner, any access for group or others); a missing file is a problem too: without a key
// nothing could be changed.
KeyFile read_key_file(const std::string &path);

// The same for text already read; path names it in problems.
KeyFile parse_key_file(std::string_view text, const std::string &path);

// The key of that name (any case, a final dot ignored), or none.
const DdnsKey *find_key(const std::vector<DdnsKey> &keys, std::string_view name);

// A new key's secret: random bytes in base64 (32 of them, 64 for hmac-sha512); empty when the
// system gave no random bytes.
std::string new_secret(std::string_view algorithm);

// The key file's line for a key, and the same key as nsupdate's key file and certbot's rfc2136 ini
// write it, for --new-key to print.
std::string key_file_line(const DdnsKey &key);
std::string new_key_text(const DdnsKey &key, std::string_view server, unsigned port);

} // namespace vexora::ddns
