#pragma once
// How the reply's end was told, for the transport's own files. Without a length or chunks only
// TLS's close_notify tells the end of the body from a connection cut by an attacker or a server
// that died mid-reply. libcurl accepts either as the end, so the alert is watched for: each TLS
// message it receives passes through its debug channel.

#include <curl/curl.h>

namespace vexora {

struct ReplyEnd {
    bool close_notify = false;
};

// libcurl's debug callback over a ReplyEnd.
int watch_tls_messages(CURL *h, curl_infotype type, char *data, size_t size, void *end);

// Whether a reply that libcurl took as whole really is: one framed by neither length nor chunks
// over HTTP/1 ends at the connection's end, which only close_notify makes an end. Schannel refuses
// such an end by itself; with a back end that cannot be watched an unframed reply is refused.
bool reply_end_confirmed(CURL *h, const ReplyEnd &end);

} // namespace vexora
