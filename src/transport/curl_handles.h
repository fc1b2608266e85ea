/*
 * Each alias pairs a handle with its own libcurl cleanup call, which unique_ptr skips for null.
 */
#pragma once
// libcurl's handles as owned objects, for the transport's own files.

#include <curl/curl.h>

#include <memory>

namespace vexora {

struct EasyDeleter {
    void operator()(CURL *h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM *m) const { curl_multi_cleanup(m); }
};
struct ShareDeleter {
    void operator()(CURLSH *s) const { curl_share_cleanup(s); }
};
// Frees the whole chain, so an Slist must own the head, and must outlive any transfer using it
// because libcurl does not copy header lists.
struct SlistDeleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using Share = std::unique_ptr<CURLSH, ShareDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

} // namespace vexora
