#pragma once
// The account and password for runs that get no environment of the user's: certbot.timer, cron and
// sudo drop it, so a renewal hook finds them in a file only its owner can read.

#include <optional>
#include <string>
#include <vector>

namespace vexora::cli {

// Where the file is looked for, in order: $XDG_CONFIG_HOME/vexora/credentials (~/.config when it is
// unset), and for root /etc/vexora/credentials. None on Windows.
std::vector<std::string> credentials_file_paths();

struct FileCredentials {
    std::string account, password;
    std::string problem; // one line for standard error when a file was found and refused
};

// The first file of credentials_file_paths() that exists: lines "account=ADDRESS" and
// "password=PASSWORD" (the value is the rest of the line), "#" comments. Refused when it is no
// regular file, is bigger than 4 KiB, belongs to another user or grants group or others any access,
// as ssh refuses such a key. nullopt when there is no file.
std::optional<FileCredentials> read_credentials_file();

} // namespace vexora::cli
