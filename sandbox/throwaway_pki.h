#pragma once
// A certificate authority and a server certificate for 127.0.0.1 and localhost, made at start when
// no --cert and --key are given, so that the installed sandbox runs on its own. The CA's key never
// leaves memory; the CA certificate and the server's key pair sit in a folder only the user can
// read, which goes when the sandbox stops.

#include <memory>
#include <string>

namespace vexora::sandbox {

class ThrowawayPki {
public:
    // Null, with the reason in error, when a key, a certificate or the folder cannot be made.
    static std::unique_ptr<ThrowawayPki> create(std::string &error);
    ~ThrowawayPki();
    ThrowawayPki(const ThrowawayPki &) = delete;
    ThrowawayPki &operator=(const ThrowawayPki &) = delete;

    const std::string &folder() const { return m_folder; }
    std::string ca_file() const { return m_folder + "/ca.pem"; }
    std::string cert_file() const { return m_folder + "/server.pem"; }
    std::string key_file() const { return m_folder + "/server.key"; }

    // Removes the folder now (for an exit that runs no destructors); later calls do nothing.
    void remove();

private:
    explicit ThrowawayPki(std::string folder) : m_folder(std::move(folder)) {}
    std::string m_folder;
};

} // namespace vexora::sandbox
