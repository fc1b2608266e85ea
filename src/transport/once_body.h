#pragma once
// A change's body, handed to libcurl piece by piece, for the transport's own files. Once any of it
// went out libcurl cannot rewind it, so the resend it attempts after a reused connection died
// fails instead of happening.

#include <curl/curl.h>

#include <string>

namespace vexora {

struct OnceBody {
    const std::string &body;
    size_t at = 0;
};

// libcurl's read and seek callbacks over a OnceBody.
size_t read_body(char *buffer, size_t size, size_t count, void *once);
int refuse_rewind(void *once, curl_off_t offset, int origin);

} // namespace vexora
