/*
 * One lazily built share serves the whole process: connection_share hands out a borrowed pointer,
 * and libcurl calls lock_share and unlock_share around its use of the shared data.
 */
#include "transport/connection_share.h"

#include "transport/curl_handles.h"

#include <array>
#include <mutex>

namespace vexora {
namespace {

// One lock per kind of shared data, so the share also holds when exchanges run on several threads.
std::array<std::mutex, CURL_LOCK_DATA_LAST> g_share_locks;

void lock_share(CURL *, curl_lock_data data, curl_lock_access, void *) {
    g_share_locks[data].lock();
}
void unlock_share(CURL *, curl_lock_data data, void *) {
    g_share_locks[data].unlock();
}

std::mutex g_share_mutex;
// Defined after the locks, so at exit it is destroyed before them; curl_share_cleanup still calls
// the lock functions.
Share g_share;

} // namespace

CURLSH *connection_share() {
    std::lock_guard<std::mutex> guard(g_share_mutex);
    if (!g_share) {
        // Held locally until every option is accepted: a refusal frees it, g_share stays null and
        // the next call tries again.
        Share share(curl_share_init());
        if (!share || curl_share_setopt(share.get(), CURLSHOPT_LOCKFUNC, lock_share) != CURLSHE_OK ||
            curl_share_setopt(share.get(), CURLSHOPT_UNLOCKFUNC, unlock_share) != CURLSHE_OK ||
            curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK ||
            curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK ||
            curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK)
            return nullptr;
        g_share = std::move(share);
    }
    return g_share.get();
}

void release_connection_share() {
    // Handles still using the share must be cleaned up first, as libcurl refuses to free one in
    // use.
    std::lock_guard<std::mutex> guard(g_share_mutex);
    g_share.reset();
}

} // namespace vexora
