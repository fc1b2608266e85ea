/*
 * Makes a small certificate authority with OpenSSL and issues server certificates from it, as PEM
 * text and as files in a temporary folder. The constructor creates the folder and two authorities,
 * of which only the first has its certificate published for clients to trust; issue() then signs
 * with either. A certificate is built in a fixed order: fields, extensions, signature, since the
 * signature covers all that comes before it. A failed step throws through check().
 */
#include "test_pki.h"

#include "transport/web_request.h"

#include "openssl_handles.h"
#include "scratch_folder.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace vexora::test {
namespace {

void check(bool ok, const char *what) {
    if (!ok)
        throw std::runtime_error(std::string("test PKI: ") + what);
}

Key new_key() {
    Key key(EVP_EC_gen("P-256"));
    check(static_cast<bool>(key), "key generation");
    return key;
}

// The value is in OpenSSL's configuration syntax. The context supplies both certificates because
// "hash" is worked out from the subject's key and "keyid" from the issuer's identifier.
void add_extension(X509 *cert, X509 *issuer, int nid, const std::string &value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    const bool added = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores a copy, so this one is freed before the result is checked and a failure
    // leaks nothing.
    X509_EXTENSION_free(ext);
    check(added, "adding an extension");
}

// issuer == nullptr: self-signed.
Cert new_certificate(EVP_PKEY *key, const std::string &common_name, X509 *issuer, int serial, long not_before,
                     long not_after) {
    // The certificate is returned unsigned, so that the caller can still add extensions.
    Cert cert(X509_new());
    check(static_cast<bool>(cert), "certificate");
    // Versions count from zero: 2 means X.509 v3, which extensions require.
    check(X509_set_version(cert.get(), 2) == 1, "version");
    check(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial) == 1, "serial number");
    // Offsets are seconds from now: -3600 starts the validity an hour ago.
    check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), not_before) != nullptr, "start of validity");
    check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), not_after) != nullptr, "end of validity");
    check(X509_set_pubkey(cert.get(), key) == 1, "public key");
    X509_NAME *name = X509_get_subject_name(cert.get());
    check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Vexora tests"),
                                     -1, -1, 0) == 1 &&
              X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                         reinterpret_cast<const unsigned char *>(common_name.c_str()), -1, -1, 0) == 1,
          "subject name");
    // A client finds the issuer by this name, so it must equal the issuer's subject.
    check(X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name) == 1, "issuer name");
    return cert;
}

// What a PEM writer put into a memory BIO.
std::string bio_text(BIO *bio) {
    // The bytes belong to the BIO, so they are copied into the string before the caller frees it.
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    check(size > 0 && data != nullptr, "reading PEM back");
    return std::string(data, static_cast<std::size_t>(size));
}

std::string to_pem(X509 *cert) {
    Bio bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "writing a certificate");
    return bio_text(bio.get());
}

std::string to_pem(EVP_PKEY *key) {
    Bio bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "writing a key");
    return bio_text(bio.get());
}

void write_file(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    check(static_cast<bool>(out), "writing a file");
}

} // namespace

struct TestPki::Authority {
    Key key;
    Cert cert;
};

namespace {
std::unique_ptr<TestPki::Authority> new_authority(const std::string &name) {
    auto ca = std::make_unique<TestPki::Authority>(TestPki::Authority{new_key(), nullptr});
    // Valid for two days from now, longer than the one day a certificate gets by default.
    ca->cert = new_certificate(ca->key.get(), name, nullptr, 1, -3600, 2 * 24 * 3600);
    add_extension(ca->cert.get(), ca->cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(ca->cert.get(), ca->cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Needed before any certificate is issued: their authority key identifier, "keyid:always", is
    // taken from it.
    add_extension(ca->cert.get(), ca->cert.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(ca->cert.get(), ca->key.get(), EVP_sha256()) > 0, "signing the CA");
    return ca;
}
} // namespace

TestPki::Folder::~Folder() {
    // An empty path means no folder was made. The error code keeps remove_all from throwing out of
    // a destructor.
    if (!path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

TestPki::TestPki() {
    m_folder.path = new_temporary_folder("vexora-pki-").string();
    m_ca = new_authority("Vexora test CA");
    m_rogue = new_authority("Untrusted test CA");
    m_ca_pem = to_pem(m_ca->cert.get());
    m_ca_file = m_folder.path + "/ca.pem";
    write_file(m_ca_file, m_ca_pem);
}

// Defined here, where Authority is complete, as the unique_ptr members need that to delete it.
TestPki::~TestPki() = default;

IssuedCertificate TestPki::issue(const CertificateOptions &options) {
    // Clients that trust only ca_pem() refuse what the second authority signs.
    Authority &issuer = options.untrusted ? *m_rogue : *m_ca;
    Key key = new_key();
    // The counter starts at 1, the authorities' own serial, so the first certificate gets 2 and
    // the files server-2.pem and server-2.key.
    const int serial = ++m_serial;
    const std::string common_name = !options.dns_names.empty()     ? options.dns_names.front()
                                    : options.ip_addresses.empty() ? "none"
                                                                   : options.ip_addresses.front();
    Cert cert = new_certificate(key.get(), common_name, issuer.cert.get(), serial, options.not_before_offset,
                                options.not_after_offset);
    std::string names;
    for (const std::string &dns : options.dns_names)
        names += (names.empty() ? "DNS:" : ",DNS:") + dns;
    for (const std::string &ip : options.ip_addresses)
        names += (names.empty() ? "IP:" : ",IP:") + ip;
    add_extension(cert.get(), issuer.cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), issuer.cert.get(), NID_key_usage, "critical,digitalSignature");
    add_extension(cert.get(), issuer.cert.get(), NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), issuer.cert.get(), NID_authority_key_identifier, "keyid:always");
    if (!names.empty())
        add_extension(cert.get(), issuer.cert.get(), NID_subject_alt_name, names);
    check(X509_sign(cert.get(), issuer.key.get(), EVP_sha256()) > 0, "signing a certificate");

    IssuedCertificate issued;
    issued.cert_pem = to_pem(cert.get());
    issued.key_pem = to_pem(key.get());
    issued.cert_file = m_folder.path + "/server-" + std::to_string(serial) + ".pem";
    issued.key_file = m_folder.path + "/server-" + std::to_string(serial) + ".key";
    write_file(issued.cert_file, issued.cert_pem);
    write_file(issued.key_file, issued.key_pem);
    return issued;
}

TestPki &TestPki::shared() {
    // Made at the first call, once even if several threads arrive together, and destroyed at
    // normal program exit, which removes the folder.
    static TestPki pki;
    return pki;
}

void TestPki::trust_in_transport() {
    // Starts from the current settings, so that only the extra CA changes.
    TransportSettings settings = transport_settings();
    settings.extra_ca_pem = shared().ca_pem();
    configure_transport(settings);
}

} // namespace vexora::test
