#include "transport/once_body.h"

#include <algorithm>
#include <cstring>

namespace vexora {

size_t read_body(char *buffer, size_t size, size_t count, void *user) {
    auto *once = static_cast<OnceBody *>(user);
    const size_t n = std::min(size * count, once->body.size() - once->at);
    std::memcpy(buffer, once->body.data() + once->at, n);
    once->at += n;
    return n;
}

int refuse_rewind(void *user, curl_off_t offset, int) {
    const auto *once = static_cast<const OnceBody *>(user);
    return offset == 0 && once->at == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

} // namespace vexora
