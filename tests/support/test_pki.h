#pragma once
// A certificate authority made for one test run, and server certificates it issues.

#include <memory>
#include <string>
#include <vector>

namespace vexora::test {

struct CertificateOptions {
    std::vector<std::string> dns_names{"localhost"};
    std::vector<std::string> ip_addresses{"127.0.0.1"};
    // Validity relative to now, in seconds: the defaults make a certificate valid for a day.
    long not_before_offset = -3600;
    long not_after_offset = 24 * 3600;
    // Signed by a second, untrusted authority instead of the test CA.
    bool untrusted = false;
};

struct IssuedCertificate {
    std::string cert_pem, key_pem;
    std::string cert_file, key_file; // the same, written into the PKI's folder
};

class TestPki {
public:
    TestPki();  // a fresh CA in a fresh temporary folder
    ~TestPki(); // removes the folder
    TestPki(const TestPki &) = delete;
    TestPki &operator=(const TestPki &) = delete;

    const std::string &folder() const { return m_folder.path; }
    const std::string &ca_pem() const { return m_ca_pem; }
    const std::string &ca_file() const { return m_ca_file; }
    IssuedCertificate issue(const CertificateOptions &options = {});

    // One PKI for the whole test program; its CA trusted by the transport (configure_transport).
    static TestPki &shared();
    static void trust_in_transport();

    struct Authority; // a key and its self-signed certificate

private:
    // Removed with everything in it, also when the constructor fails half way.
    struct Folder {
        std::string path;
        Folder() = default;
        Folder(const Folder &) = delete;
        Folder &operator=(const Folder &) = delete;
        ~Folder();
    };
    Folder m_folder;
    std::string m_ca_pem, m_ca_file;
    std::unique_ptr<Authority> m_ca, m_rogue;
    int m_serial = 1;
};

} // namespace vexora::test
