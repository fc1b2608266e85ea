/*
 * Opens libcurl at run time and hands out its functions as a table of pointers. The first call of
 * curl_library runs load, which binds every symbol and then initialises the library; later calls
 * reuse that outcome, a failure included. The table is all or nothing, so a caller with a non-null
 * pointer can use any entry.
 */
#include "transport/curl_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <atomic>

#ifndef VEXORA_CURL_LIBRARY
#define VEXORA_CURL_LIBRARY "libcurl.so.4"
#endif

namespace vexora {
namespace {

// Kept apart from the table so that curl_library_loaded can answer from any thread without setting
// off the load.
std::atomic<bool> g_loaded{false};

#ifdef _WIN32
void *open_library() {
    return reinterpret_cast<void *>(LoadLibraryA(VEXORA_CURL_LIBRARY));
}
void *find_symbol(void *library, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}
#else
void *open_library() {
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call; RTLD_LOCAL keeps
    // the library's symbols from resolving references in libraries loaded afterwards.
    return dlopen(VEXORA_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
}
void *find_symbol(void *library, const char *name) {
    return dlsym(library, name);
}
#endif

// The slot's type decides the cast, and nothing checks it against the real function.
template <class Function> bool bind(void *library, const char *name, Function &slot) {
    slot = reinterpret_cast<Function>(find_symbol(library, name));
    return slot != nullptr;
}

// The library stays loaded for the life of the process: its global state is released by
// CurlGlobal, and unloading it buys nothing.
CurlLibrary load() {
    void *library = open_library();
    if (!library)
        return {};
    CurlLibrary curl;
    const bool bound =
        bind(library, "curl_global_init", curl.global_init) &&
        bind(library, "curl_global_cleanup", curl.global_cleanup) && bind(library, "curl_easy_init", curl.easy_init) &&
        bind(library, "curl_easy_cleanup", curl.easy_cleanup) && bind(library, "curl_easy_setopt", curl.easy_setopt) &&
        bind(library, "curl_easy_getinfo", curl.easy_getinfo) &&
        bind(library, "curl_easy_perform", curl.easy_perform) && bind(library, "curl_share_init", curl.share_init) &&
        bind(library, "curl_share_cleanup", curl.share_cleanup) &&
        bind(library, "curl_share_setopt", curl.share_setopt) &&
        bind(library, "curl_slist_append", curl.slist_append) &&
        bind(library, "curl_slist_free_all", curl.slist_free_all);
    // global_init is called only once every symbol is bound, its own pointer among them.
    if (!bound || curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return {};
    g_loaded = true;
    return curl;
}

} // namespace

const CurlLibrary *curl_library() {
    static const CurlLibrary curl = load();
    // A failed load returns an empty table, so one null entry stands for all.
    return curl.easy_init ? &curl : nullptr;
}

bool curl_library_loaded() {
    return g_loaded;
}

} // namespace vexora
