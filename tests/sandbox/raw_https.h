#pragma once
// One HTTPS exchange with libcurl that shows the HTTP status, for requests the client never sends.

#include <string>
#include <vector>

namespace vexora::test {

struct RawReply {
    long status = 0; // 0: no reply
    std::string body;
};

// Trusts the shared test CA only.
RawReply raw_https(const std::string &url, const std::string &method, const std::string &body,
                   const std::vector<std::string> &header_lines = {"Content-Type: application/x-www-form-urlencoded"});

} // namespace vexora::test
