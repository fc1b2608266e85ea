#pragma once
// The account and password for runs that get no environment of the user's: certbot.timer, cron and
// sudo drop it, so a renewal hook finds them in a file only its owner can read.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexora::cli {

// Where the file is looked for, in order: the one VEXORA_CREDENTIALS_FILE names (then the only
// one, and it must exist), else $XDG_CONFIG_HOME/vexora/credentials (~/.config when it is unset),
// and for root /etc/vexora/credentials. None on Windows.
std::vector<std::string> credentials_file_paths();

struct FileCredentials {
    std::string account, password;
    // The settings a run without the user's environment lacks, by their variable's name
    // (VEXORA_API_BASE_ADDRESS, VEXORA_CA_BUNDLE, VEXORA_DNS_SERVERS); the environment wins.
    std::vector<std::pair<std::string, std::string>> settings;
    std::string problem; // one line for standard error when a file was found and refused
};

// The first file of credentials_file_paths() that exists: lines "account=ADDRESS",
// "password=PASSWORD", "api=ADDRESS", "ca_bundle=FILE", "dns_servers=HOST:PORT,..." (the value is
// the rest of the line), "#" comments. Refused when it is no regular file, is bigger than 4 KiB,
// belongs to another user or grants group or others any access, as ssh refuses such a key.
// nullopt when there is no file.
std::optional<FileCredentials> read_credentials_file();

// Sets each of the file's settings whose variable the environment leaves unset, so that every part
// reads the one value from one place.
void use_file_settings(const FileCredentials &file);

} // namespace vexora::cli
