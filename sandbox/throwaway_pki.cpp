/*
 * Makes a short-lived certificate authority and a server certificate signed by it, and writes both
 * certificates and the server's key as PEM files into a new private folder. create does this in
 * order, since the server certificate needs the finished authority to sign it. The authority's key
 * stays in memory and is freed when create returns, so nothing more can be signed with it. The
 * object owns the folder and deletes it in remove or at destruction.
 */
#include "throwaway_pki.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace vexora::sandbox {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509 *cert) const { X509_free(cert); }
};
// unique_ptr calls its deleter for non-null pointers only, so fclose does not receive null.
struct FileClose {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Long enough for any sandbox run; the CA's key is gone when the run ends.
constexpr long valid_seconds = 30L * 24 * 3600;

// The context names both certificates because some values are computed: "hash" comes from the
// subject's public key, "keyid:always" from the issuer's key identifier. The key must therefore be
// set on cert beforehand, and the authority needs its own identifier before it issues.
bool add_extension(X509 *cert, X509 *issuer, int nid, const char *value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!extension)
        return false;
    // X509_add_ext stores a copy, so the extension is freed here either way; -1 appends it.
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// A certificate of key for common_name, signed by issuer (null: by itself) with issuer_key.
Cert new_certificate(EVP_PKEY *key, const char *common_name, X509 *issuer, EVP_PKEY *issuer_key, bool authority) {
    Cert cert(X509_new());
    if (!cert)
        return nullptr;
    X509 *c = cert.get();
    // A random serial: a browser that saw an earlier run's certificate must not mistake this one.
    BIGNUM *serial = BN_new();
    const bool serial_set = serial && BN_rand(serial, 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
                            BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(c)) != nullptr;
    BN_free(serial);
    X509_NAME *name = X509_get_subject_name(c);
    // Version 2 is how X.509 v3 is encoded, and extensions need v3. The start lies an hour back,
    // so a client whose clock is slightly behind accepts the certificate. The issuer name comes
    // last because a self-signed certificate copies its own subject, which must be filled in by
    // then.
    const bool ok = serial_set && X509_set_version(c, 2) == 1 && X509_gmtime_adj(X509_getm_notBefore(c), -3600) &&
                    X509_gmtime_adj(X509_getm_notAfter(c), valid_seconds) && X509_set_pubkey(c, key) == 1 &&
                    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                               reinterpret_cast<const unsigned char *>(common_name), -1, -1, 0) == 1 &&
                    X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name) == 1;
    if (!ok)
        return nullptr;
    X509 *signer = issuer ? issuer : c;
    const bool extended = authority
                              ? add_extension(c, signer, NID_basic_constraints, "critical,CA:TRUE") &&
                                    add_extension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
                                    add_extension(c, signer, NID_subject_key_identifier, "hash")
                              : add_extension(c, signer, NID_basic_constraints, "critical,CA:FALSE") &&
                                    add_extension(c, signer, NID_key_usage, "critical,digitalSignature") &&
                                    add_extension(c, signer, NID_ext_key_usage, "serverAuth") &&
                                    add_extension(c, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
                                    add_extension(c, signer, NID_authority_key_identifier, "keyid:always");
    // Signing comes last, as the signature covers all fields and extensions. X509_sign returns the
    // signature's size, 0 on failure.
    if (!extended || X509_sign(c, issuer_key, EVP_sha256()) == 0)
        return nullptr;
    return cert;
}

// Created new, readable by the user only, whatever the umask.
bool write_pem(const std::string &path, X509 *cert, EVP_PKEY *key) {
    // Writes the certificate when one is given, otherwise the key. O_EXCL makes it fail on an
    // existing path instead of overwriting it.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::unique_ptr<std::FILE, FileClose> file(fdopen(fd, "w"));
    // fdopen takes over the descriptor only on success; after a failure it must be closed by hand.
    if (!file) {
        close(fd);
        return false;
    }
    const bool written = cert ? PEM_write_X509(file.get(), cert) == 1
                              : PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // Flushed here because the deleter drops fclose's result, and a full disk would otherwise go
    // unnoticed.
    return written && std::fflush(file.get()) == 0;
}

} // namespace

std::unique_ptr<ThrowawayPki> ThrowawayPki::create(std::string &error) {
    std::error_code ignored;
    std::filesystem::path base = std::filesystem::temp_directory_path(ignored);
    if (base.empty())
        base = "/tmp";
    // mkdtemp replaces the six X's in this string itself, so afterwards pattern is the real
    // folder's path.
    std::string pattern = (base / "vexora-sandbox-XXXXXX").string();
    // mkdtemp makes the folder with mode 0700.
    if (!mkdtemp(pattern.data())) {
        error = "cannot make a temporary folder in " + base.string() + " for the sandbox's certificates";
        return nullptr;
    }
    // From here the object owns the folder, so each failing return below also deletes it.
    std::unique_ptr<ThrowawayPki> pki(new ThrowawayPki(pattern));

    const Key ca_key(EVP_EC_gen("P-256")), server_key(EVP_EC_gen("P-256"));
    const Cert ca =
        ca_key ? new_certificate(ca_key.get(), "Vexora sandbox CA (throwaway)", nullptr, ca_key.get(), true) : nullptr;
    const Cert server =
        ca && server_key ? new_certificate(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), false) : nullptr;
    // A failed key or authority leaves server null as well, so this one test covers every step
    // above.
    if (!server) {
        error = "cannot make a certificate for the sandbox";
        return nullptr;
    }
    if (!write_pem(pki->ca_file(), ca.get(), nullptr) || !write_pem(pki->cert_file(), server.get(), nullptr) ||
        !write_pem(pki->key_file(), nullptr, server_key.get())) {
        error = "cannot write the sandbox's certificates into " + pki->folder();
        return nullptr;
    }
    return pki;
}

ThrowawayPki::~ThrowawayPki() {
    remove();
}

// Clearing the path makes a second call, such as the destructor's after an explicit one, do
// nothing. Errors are ignored through the error_code overload, since an exception must not leave a
// destructor.
void ThrowawayPki::remove() {
    if (m_folder.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
    m_folder.clear();
}

} // namespace vexora::sandbox
