#pragma once
// libcurl, loaded at the first exchange instead of at program start: with its two dozen
// dependent libraries it cost the desktop client a quarter of its start-up time and a fifth of
// its memory before any request was made.

#include <curl/curl.h>

namespace vexora {

struct CurlLibrary {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_global_cleanup) global_cleanup = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    CURLcode (*easy_setopt)(CURL *, CURLoption, ...) = nullptr;
    CURLcode (*easy_getinfo)(CURL *, CURLINFO, ...) = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_share_init) share_init = nullptr;
    decltype(&curl_share_cleanup) share_cleanup = nullptr;
    CURLSHcode (*share_setopt)(CURLSH *, CURLSHoption, ...) = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

// Loads and initialises libcurl on the first call (thread-safe); null when it cannot be loaded.
const CurlLibrary *curl_library();
// Whether an earlier call loaded it; never loads.
bool curl_library_loaded();

} // namespace vexora
