#pragma once
// OpenSSL objects of the test servers and the test PKI, each owned by a unique_ptr that frees it.

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

namespace vexora::test {

struct BioDeleter {
    void operator()(BIO *bio) const { BIO_free(bio); }
};
struct KeyDeleter {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509 *cert) const { X509_free(cert); }
};
struct SslCtxDeleter {
    void operator()(SSL_CTX *ctx) const { SSL_CTX_free(ctx); }
};
struct SslDeleter {
    void operator()(SSL *ssl) const { SSL_free(ssl); }
};

using Bio = std::unique_ptr<BIO, BioDeleter>;
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;
using SslCtx = std::unique_ptr<SSL_CTX, SslCtxDeleter>;
using Ssl = std::unique_ptr<SSL, SslDeleter>;

} // namespace vexora::test
