#include "transport/reply_end.h"

#include "text/ascii_case.h"

#include <string>

namespace vexora {
namespace {

bool chunked_reply(CURL *h) {
    curl_header *header = nullptr;
    if (curl_easy_header(h, "Transfer-Encoding", 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header)
        return false;
    const std::string value = ascii_lower(header->value);
    return value.find("chunked") != std::string::npos;
}

} // namespace

int watch_tls_messages(CURL *, curl_infotype type, char *data, size_t size, void *user) {
    // An alert is two bytes (level, description); close_notify is description 0.
    if (type == CURLINFO_SSL_DATA_IN && size == 2 && data[1] == 0)
        static_cast<ReplyEnd *>(user)->close_notify = true;
    return 0;
}

bool reply_end_confirmed(CURL *h, const ReplyEnd &end) {
    long version = 0;
    if (curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &version) == CURLE_OK && version >= CURL_HTTP_VERSION_2_0)
        return true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
        return true;
    if (chunked_reply(h))
        return true;
    curl_tlssessioninfo *tls = nullptr;
    const curl_sslbackend backend =
        curl_easy_getinfo(h, CURLINFO_TLS_SSL_PTR, &tls) == CURLE_OK && tls ? tls->backend : CURLSSLBACKEND_NONE;
    if (backend == CURLSSLBACKEND_SCHANNEL)
        return true;
    return backend == CURLSSLBACKEND_OPENSSL && end.close_notify;
}

} // namespace vexora
