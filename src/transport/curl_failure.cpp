/*
 * Folds libcurl's many result codes into the few kinds of failure that callers tell apart. The
 * mapping is stateless and loses detail: a proxy that does not resolve reads the same as a host
 * that does not. An HTTP error status is not a failure here, as libcurl by default returns
 * CURLE_OK for it.
 */
#include "transport/curl_failure.h"

namespace vexora {

ExchangeFailure exchange_failure_of(CURLcode code) {
    switch (code) {
    case CURLE_OK:
        return ExchangeFailure::none;
    case CURLE_PEER_FAILED_VERIFICATION:
        return ExchangeFailure::certificate_untrusted;
    // Kept apart from an untrusted certificate: here the CA file itself could not be loaded, so
    // the peer's certificate was never judged.
    case CURLE_SSL_CACERT_BADFILE:
        return ExchangeFailure::ca_bundle_invalid;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return ExchangeFailure::tls_failed;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ExchangeFailure::host_not_found;
    case CURLE_COULDNT_CONNECT:
        return ExchangeFailure::connection_refused;
    case CURLE_OPERATION_TIMEDOUT:
        return ExchangeFailure::timed_out;
    case CURLE_FILESIZE_EXCEEDED:
        return ExchangeFailure::reply_too_large;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_SEND_FAIL_REWIND: // a resend refused: see ConnectionUse
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return ExchangeFailure::connection_broken;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return ExchangeFailure::address_refused;
    case CURLE_OUT_OF_MEMORY:
        return ExchangeFailure::out_of_memory;
    // Codes without a case of their own, such as CURLE_WRITE_ERROR, still count as failures.
    default:
        return ExchangeFailure::other;
    }
}

} // namespace vexora
