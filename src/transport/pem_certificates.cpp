/*
 * Checks PEM text block by block and, on Windows, writes the system's root store out as PEM. The
 * text between two marker lines is decoded, then the length in the outer DER header is compared
 * with the bytes that came out; one bad block rejects the whole text. The certificate's fields and
 * signature are not looked at.
 */
#include "transport/pem_certificates.h"

#include <cstdint>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include <wincrypt.h>
#endif

namespace vexora {
namespace {

constexpr std::string_view begin_line = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view end_line = "-----END CERTIFICATE-----";

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool decode_base64(std::string_view text, std::string &out) {
    std::uint32_t bits = 0;
    int held = 0;
    bool padding = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (c == '=') {
            padding = true;
            continue;
        }
        const int value = base64_value(c);
        // After the first "=" nothing but whitespace and further "=" is accepted.
        if (value < 0 || padding)
            return false;
        // "MII" yields 0x30 at its second character and 0x82 at its third, with 2 bits still held.
        // Spent bits are not cleared: they shift out at the top, and the mask below hides the
        // rest.
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out += static_cast<char>((bits >> held) & 0xFF);
        }
    }
    return true;
}

// One DER SEQUENCE whose length is exactly what is left.
bool whole_der_sequence(const std::string &der) {
    if (der.size() < 2 || static_cast<unsigned char>(der[0]) != 0x30)
        return false;
    size_t length = static_cast<unsigned char>(der[1]), header = 2;
    // With the top bit set, the low seven bits count the big-endian length bytes that follow: 30
    // 82 03 10 means 784 bytes after a 4-byte header, 788 in all. A count of 0 is the indefinite
    // form, which DER forbids.
    if (length & 0x80) {
        const size_t octets = length & 0x7F;
        if (octets == 0 || octets > 4 || der.size() < 2 + octets)
            return false;
        length = 0;
        for (size_t i = 0; i < octets; ++i)
            length = (length << 8) | static_cast<unsigned char>(der[2 + i]);
        header += octets;
    }
    return header + length == der.size();
}

} // namespace

bool pem_certificates_readable(std::string_view pem) {
    size_t blocks = 0;
    for (size_t at = pem.find(begin_line); at != std::string_view::npos; at = pem.find(begin_line, at)) {
        at += begin_line.size();
        const size_t end = pem.find(end_line, at);
        if (end == std::string_view::npos)
            return false;
        std::string der;
        if (!decode_base64(pem.substr(at, end - at), der) || !whole_der_sequence(der))
            return false;
        ++blocks;
        at = end + end_line.size();
    }
    return blocks > 0;
}

#ifdef _WIN32
std::string windows_root_certificates() {
    std::string pem;
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (!store)
        return pem;
    // Each call frees the context passed to it, so `continue` leaks nothing.
    for (PCCERT_CONTEXT cert = nullptr; (cert = CertEnumCertificatesInStore(store, cert)) != nullptr;) {
        DWORD size = 0;
        const DWORD flags = CRYPT_STRING_BASE64HEADER;
        if (!CryptBinaryToStringA(cert->pbCertEncoded, cert->cbCertEncoded, flags, nullptr, &size))
            continue;
        std::string text(size, '\0');
        if (CryptBinaryToStringA(cert->pbCertEncoded, cert->cbCertEncoded, flags, text.data(), &size)) {
            // The first call's size counts the terminating null and the second's does not, so this
            // cuts it off.
            text.resize(size);
            pem += text;
        }
    }
    CertCloseStore(store, 0);
    return pem;
}
#endif

} // namespace vexora
