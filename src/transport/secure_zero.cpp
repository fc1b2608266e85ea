/*
 * Wipes with SecureZeroMemory on Windows and explicit_bzero elsewhere, where a plain memset could
 * be dropped.
 */
#include "transport/secure_zero.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <string.h>
#endif

namespace vexora {

void secure_zero(void *memory, std::size_t size) {
#ifdef _WIN32
    SecureZeroMemory(memory, size);
#else
    explicit_bzero(memory, size);
#endif
}

} // namespace vexora
