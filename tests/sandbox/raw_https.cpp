/*
 * Sends one request through a fresh libcurl handle and gathers the reply body in a string; the
 * status is filled in only when the transfer succeeds, so it stays 0 otherwise. The handle and the
 * header list are owned by unique_ptrs whose deleters call libcurl's own free functions.
 */
#include "raw_https.h"

#include "test_pki.h"

#include <curl/curl.h>

#include <memory>

namespace vexora::test {
namespace {

struct EasyDeleter {
    void operator()(CURL *easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

size_t collect(char *data, size_t size, size_t count, void *into) {
    static_cast<std::string *>(into)->append(data, size * count);
    return size * count;
}

} // namespace

RawReply raw_https(const std::string &url, const std::string &method, const std::string &body,
                   const std::vector<std::string> &header_lines) {
    RawReply reply;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<curl_slist, ListDeleter> headers;
    // curl_slist_append returns the head of the list, so ownership is released to it and taken
    // back with each line.
    for (const std::string &line : header_lines)
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    // An Expect header without a value stops libcurl from announcing a larger body and waiting for
    // "100 Continue".
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    const std::string &ca = TestPki::shared().ca_pem();
    curl_blob ca_blob{const_cast<char *>(ca.data()), ca.size(), CURL_BLOB_COPY};
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_CAINFO_BLOB, &ca_blob);
    curl_easy_setopt(easy.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
    // A POST with an empty body still needs the fields set, so that it carries a Content-Length of
    // 0.
    if (!body.empty() || method == "POST") {
        // libcurl keeps this pointer without copying, so body must outlive the transfer.
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, 20L);
    if (curl_easy_perform(easy.get()) == CURLE_OK)
        curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

} // namespace vexora::test
