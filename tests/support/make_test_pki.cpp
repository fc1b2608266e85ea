// make_test_pki FOLDER: the test CA (ca.pem) and a certificate it issued for 127.0.0.1 and
// localhost (server.pem, server.key) written into FOLDER, for the scripts that start the sandbox
// beside another server (the ACME server) that the same clients must trust through one CA.

#include "test_pki.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

void write_file(const std::filesystem::path &path, const std::string &text, std::filesystem::perms perms) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    std::filesystem::permissions(path, perms);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::cerr << "usage: make_test_pki FOLDER\n";
        return 2;
    }
    try {
        using std::filesystem::perms;
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        vexora::test::TestPki pki;
        const vexora::test::IssuedCertificate server = pki.issue();
        write_file(folder / "ca.pem", pki.ca_pem(),
                   perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
        write_file(folder / "server.pem", server.cert_pem, perms::owner_read | perms::owner_write);
        // The key is written empty first and only then filled, so that it is never readable by others.
        write_file(folder / "server.key", "", perms::owner_read | perms::owner_write);
        write_file(folder / "server.key", server.key_pem, perms::owner_read | perms::owner_write);
    } catch (const std::exception &e) {
        std::cerr << "make_test_pki: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
