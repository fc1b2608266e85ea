#include "transport/curl_library.h"

#include "transport/connection_share.h"
#include "transport/secure_zero.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <malloc.h>

namespace vexora {
namespace {

// libcurl keeps the request it sends, form body and password included, in buffers of its own:
// every block it frees is overwritten first, so no copy of a secret outlives the exchange.
size_t block_size(void *block) {
#ifdef _WIN32
    return _msize(block);
#else
    return malloc_usable_size(block);
#endif
}

void wiping_free(void *block) {
    if (!block)
        return;
    secure_zero(block, block_size(block));
    std::free(block);
}

void *wiping_malloc(size_t size) {
    return std::malloc(size);
}

void *wiping_realloc(void *block, size_t size) {
    if (!block)
        return std::malloc(size);
    const size_t held = block_size(block);
    if (size <= held)
        return block;
    void *grown = std::malloc(size);
    if (!grown)
        return nullptr;
    std::memcpy(grown, block, held);
    wiping_free(block);
    return grown;
}

char *wiping_strdup(const char *text) {
    const size_t size = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(std::malloc(size));
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}

void *wiping_calloc(size_t count, size_t size) {
    return std::calloc(count, size);
}

std::mutex g_global_mutex;
bool g_global_ok = false;

} // namespace

bool ensure_curl_global() {
    std::lock_guard<std::mutex> guard(g_global_mutex);
    if (!g_global_ok)
        g_global_ok = curl_global_init_mem(CURL_GLOBAL_DEFAULT, wiping_malloc, wiping_free, wiping_realloc,
                                           wiping_strdup, wiping_calloc) == CURLE_OK;
    return g_global_ok;
}

std::string transport_library_problem(const curl_version_info_data *info) {
    // 7.85 is the first with CURLOPT_PROTOCOLS_STR, on which the HTTPS-only rule rests.
    if (!info || info->version_num < 0x075500)
        return std::string("libcurl ") + (info && info->version ? info->version : "?") +
               " 版本过旧: 需要 7.85 或更新的版本";
    if (!(info->features & CURL_VERSION_SSL))
        return "libcurl 不支持 TLS: 无法建立 HTTPS 连接";
    return {};
}

std::string check_transport_library() {
    std::string problem = transport_library_problem(curl_version_info(CURLVERSION_NOW));
    if (problem.empty() && !ensure_curl_global())
        problem = "libcurl 初始化失败";
    return problem;
}

CurlGlobal::CurlGlobal() {
    ensure_curl_global();
}

CurlGlobal::~CurlGlobal() {
    release_connection_share();
    std::lock_guard<std::mutex> guard(g_global_mutex);
    if (g_global_ok)
        curl_global_cleanup();
    g_global_ok = false;
}

} // namespace vexora
