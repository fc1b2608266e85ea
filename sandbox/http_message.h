#pragma once
// HTTP/1.1 requests as the sandbox reads them and replies as it writes them.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexora::sandbox {

struct HttpRequest {
    std::string method, target, version;
    std::string path;                                         // the target without its query
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case
    std::string body;
    // The first value of the header (name in lower case); nothing when absent.
    const std::string *header(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool close = false;
};

// A refusal: the status, one line of plain text, and the connection closed after it.
HttpResponse refusal_response(int status, std::string text);

// Where the head ends (after its empty line), or npos while it is incomplete. Lines may end in
// CRLF or a bare LF.
std::size_t head_end(std::string_view in);

// The request line and header fields, strictly: whatever two peers could read differently (a
// folded line, a blank before a colon, a control character, a missing or second Host) is refused.
struct ParsedHead {
    HttpRequest request;
    int refusal = 0; // the status that refuses the head, or 0
};
ParsedHead parse_head(std::string_view head, std::size_t max_header_lines);

// The body length the headers announce, or that the body comes in chunks.
struct BodyLength {
    std::size_t bytes = 0;
    bool chunked = false;
    int refusal = 0; // 400 for a malformed or doubtful length, 501 for a coding other than chunked
};
BodyLength body_length(const HttpRequest &request);

// A chunked body from the start of in: complete (its bytes, and how much of in it took),
// incomplete while more is to come, or refused: malformed, or too large when all it takes of in
// (sizes, extensions, data, line ends, trailers) would pass max_bytes.
struct ChunkedBody {
    enum class State { incomplete, complete, malformed, too_large } state = State::incomplete;
    std::string body;
    std::size_t consumed = 0;
};
ChunkedBody decode_chunked(std::string_view in, std::size_t max_bytes);

// Whether the comma-separated header value holds the token, without regard to case.
bool has_token(const std::string *value, std::string_view token);
bool wants_keep_alive(const HttpRequest &request);
std::string serialise(const HttpResponse &response, bool keep_alive);

} // namespace vexora::sandbox
