#include "transport/trusted_authorities.h"

#include "text/utf8_path.h"
#include "transport/curl_handles.h"
#include "transport/curl_library.h"
#include "transport/pem_certificates.h"

#include <filesystem>

namespace vexora {
namespace {

// A directory of certificates named by subject hash, which OpenSSL reads one at a time as a
// chain needs them, instead of parsing the whole system bundle at every start.
bool hashed_directory(const std::string &path) {
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(path, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == 10 && name.compare(8, 2, ".0") == 0)
            return true;
    }
    return false;
}

// The system store as libcurl was built to find it: its hashed directory when it has one, else
// its bundle file.
void system_store(std::string &ca_path, std::string &ca_file) {
    if (!ensure_curl_global())
        return;
    Easy probe(curl_easy_init());
    char *path = nullptr;
    if (!probe)
        return;
    if (curl_easy_getinfo(probe.get(), CURLINFO_CAPATH, &path) == CURLE_OK && path && hashed_directory(path))
        ca_path = path;
    path = nullptr;
    if (curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &path) == CURLE_OK && path)
        ca_file = path;
}

} // namespace

TrustedAuthorities trusted_authorities(const std::string &extra_pem) {
    TrustedAuthorities trust;
    std::string ca_file;
    system_store(trust.ca_path, ca_file);
    if (extra_pem.empty())
        return trust;
    // A blob replaces libcurl's bundle file: without the hashed directory, the system's bundle
    // goes into the blob first, so the extra authorities add to the system's, never replace them.
    std::string blob;
#ifdef _WIN32
    blob = windows_root_certificates();
#else
    if (trust.ca_path.empty() && !ca_file.empty()) {
        blob = read_named_file(ca_file).value_or("");
        if (!blob.empty() && blob.back() != '\n')
            blob += '\n';
    }
#endif
    blob += extra_pem;
    trust.ca_blob = std::move(blob);
    return trust;
}

void set_trust_options(CurlOptions &options, const TrustedAuthorities &trust) {
    if (!trust.ca_path.empty())
        options.set(CURLOPT_CAINFO, static_cast<const char *>(nullptr)).set(CURLOPT_CAPATH, trust.ca_path.c_str());
    curl_blob blob{const_cast<char *>(trust.ca_blob.data()), trust.ca_blob.size(), CURL_BLOB_NOCOPY};
    if (!trust.ca_blob.empty())
        options.set(CURLOPT_CAINFO_BLOB, &blob);
#ifdef _WIN32
    // Without a blob, libcurl's OpenSSL back end would trust nothing on Windows: it reads the
    // Windows store, as Schannel does anyway.
    else
        options.set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
}

} // namespace vexora
