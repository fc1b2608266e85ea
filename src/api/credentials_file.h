#pragma once
// The account and password for runs that get no environment of the user's: certbot.timer, cron and
// sudo drop it, so a renewal hook finds them in a file only its owner can read.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexora {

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

// The credentials file, when the environment and the command line (password_stdin) give no
// credentials.
std::optional<FileCredentials> credentials_file_wanted(bool password_stdin);

// Sets client_state()'s credentials as every program takes them: from the file when one was wanted,
// else VEXORA_ACCOUNT with VEXORA_PASSWORD, or with the first line of standard input for
// password_stdin. An error text when they are missing (program names the --help to read); the
// file's password is wiped.
std::string read_credentials(bool password_stdin, std::optional<FileCredentials> &file, std::string_view program);

// How every program that talks to the service starts once its ProgramLifetime stands (whose problem
// comes first): the credentials file's settings when the file is wanted, standing in for the
// environment's before anything reads it; the transport and the API from the environment; then,
// with_credentials, the credentials as read_credentials takes them. The first problem, for standard
// error, else empty; the file's password is wiped however it ends.
std::string start_with_account(std::string_view lifetime_problem, bool with_credentials, bool password_stdin,
                               std::string_view program);

// The file's bytes, at most limit of them, into text, or a one-line problem: refused as
// read_credentials_file() says. errno_found tells why it could not be opened (ENOENT: absent).
std::string read_private_file(const std::string &path, size_t limit, std::string &text, int &errno_found);

} // namespace vexora
