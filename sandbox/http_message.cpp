#include "http_message.h"

#include "name_rules.h"

#include <charconv>
#include <optional>

namespace vexora::sandbox {
namespace {

const char *reason_of(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Status";
    }
}

bool is_token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
    if (text.empty())
        return false;
    for (const char c : text)
        if (!is_token_char(c))
            return false;
    return true;
}

std::string_view trim_front(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    return text;
}

std::string_view trim(std::string_view text) {
    text = trim_front(text);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

size_t token_length(std::string_view text) {
    size_t length = 0;
    while (length < text.size() && is_token_char(text[length]))
        ++length;
    return length;
}

// The length of the quoted string at the start of text, quotes included; 0 when there is none.
size_t quoted_length(std::string_view text) {
    if (!text.starts_with('"'))
        return 0;
    for (size_t at = 1; at < text.size(); ++at) {
        if (text[at] == '"')
            return at + 1;
        if (text[at] == '\\' && ++at == text.size())
            return 0;
    }
    return 0;
}

// A control character other than tab (a NUL, a CR that ends no line) in a line of the head or of
// chunked framing: peers would read the line differently.
bool holds_control(std::string_view line) {
    for (const char c : line)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
            return true;
    return false;
}

// The name of a header or trailer field; nothing for a folded line or a blank before the colon,
// which peers would read differently.
std::optional<std::string_view> field_name(std::string_view line) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon)))
        return std::nullopt;
    return line.substr(0, colon);
}

// The size a chunk line announces: hexadecimal digits, then extensions (";" name, "=" and a token
// or quoted string as its value, blanks allowed around both). Nothing for any other line: one
// that starts with a blank (folded onto the line before), holds a control character, or has a
// malformed extension.
std::optional<size_t> chunk_size(std::string_view line) {
    if (holds_control(line))
        return std::nullopt;
    const std::string_view digits = line.substr(0, line.find_first_not_of("0123456789abcdefABCDEF"));
    size_t size = 0;
    if (digits.empty() || digits.size() > 8 ||
        std::from_chars(digits.data(), digits.data() + digits.size(), size, 16).ec != std::errc())
        return std::nullopt;
    for (std::string_view rest = trim_front(line.substr(digits.size())); !rest.empty(); rest = trim_front(rest)) {
        if (rest.front() != ';')
            return std::nullopt;
        rest = trim_front(rest.substr(1));
        const size_t name = token_length(rest);
        if (name == 0)
            return std::nullopt;
        rest = trim_front(rest.substr(name));
        if (rest.starts_with('=')) {
            rest = trim_front(rest.substr(1));
            const size_t value = rest.starts_with('"') ? quoted_length(rest) : token_length(rest);
            if (value == 0)
                return std::nullopt;
            rest.remove_prefix(value);
        }
    }
    return size;
}

} // namespace

HttpResponse refusal_response(int status, std::string text) {
    HttpResponse response;
    response.status = status;
    response.body = std::move(text) + "\n";
    response.close = true;
    return response;
}

size_t head_end(std::string_view in) {
    for (size_t at = in.find('\n'); at != std::string_view::npos; at = in.find('\n', at + 1)) {
        if (at + 1 < in.size() && in[at + 1] == '\n')
            return at + 2;
        if (at + 2 < in.size() && in[at + 1] == '\r' && in[at + 2] == '\n')
            return at + 3;
    }
    return std::string_view::npos;
}

ParsedHead parse_head(std::string_view head, std::size_t max_header_lines) {
    ParsedHead parsed;
    HttpRequest &request = parsed.request;
    const auto refuse = [&parsed](int status) {
        parsed.refusal = status;
        return parsed;
    };
    std::vector<std::string_view> lines;
    while (!head.empty()) {
        const size_t end = head.find('\n');
        std::string_view line = head.substr(0, end);
        head = end == std::string_view::npos ? std::string_view{} : head.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            break;
        if (holds_control(line))
            return refuse(400);
        lines.push_back(line);
    }
    if (lines.empty())
        return refuse(400);
    if (lines.size() - 1 > max_header_lines)
        return refuse(431);

    const std::string_view line = lines.front();
    const size_t first = line.find(' ');
    const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos)
        return refuse(400);
    request.method = line.substr(0, first);
    request.target = line.substr(first + 1, second - first - 1);
    request.version = line.substr(second + 1);
    if (!is_token(request.method) || request.target.empty())
        return refuse(400);
    std::string_view target = request.target;
    // The absolute form names this server; only its path matters.
    for (const std::string_view scheme : {"https://", "http://"})
        if (ascii_lower(target.substr(0, scheme.size())) == scheme) {
            const size_t slash = target.find('/', scheme.size());
            target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
        }
    if (target.front() != '/')
        return refuse(400);
    request.path = target.substr(0, target.find('?'));
    if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0") {
        const bool http =
            request.version.size() == 8 && request.version.starts_with("HTTP/") && request.version[6] == '.';
        return refuse(http ? 505 : 400);
    }

    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string_view field = lines[i];
        const auto name = field_name(field);
        if (!name)
            return refuse(400);
        request.headers.emplace_back(ascii_lower(*name), trim(field.substr(name->size() + 1)));
    }
    if (request.version == "HTTP/1.1") {
        int hosts = 0;
        for (const auto &[name, value] : request.headers)
            hosts += name == "host";
        if (hosts != 1)
            return refuse(400);
    }
    return parsed;
}

BodyLength body_length(const HttpRequest &request) {
    std::optional<std::string> length, coding;
    for (const auto &[name, value] : request.headers) {
        if (name == "transfer-encoding")
            coding = coding ? *coding + "," + value : value;
        if (name == "content-length") {
            if (length && *length != value)
                return {0, false, 400};
            length = value;
        }
    }
    // Both at once is how requests are smuggled past a proxy: neither is trusted.
    if (coding && length)
        return {0, false, 400};
    if (coding)
        return ascii_lower(trim(*coding)) == "chunked" ? BodyLength{0, true, 0} : BodyLength{0, false, 501};
    if (!length)
        return {0, false, 0};
    const std::optional<std::uint64_t> bytes = parse_whole_number(*length);
    if (!bytes)
        return {0, false, 400};
    return {static_cast<size_t>(*bytes), false, 0};
}

ChunkedBody decode_chunked(std::string_view whole, std::size_t max_bytes) {
    ChunkedBody out;
    const auto ends = [&out](ChunkedBody::State state) {
        out.state = state;
        return std::move(out);
    };
    // Sizes, extensions, line ends and trailers count against the limit as the data does: what
    // a peer sends beyond it is never buffered, however it is framed.
    const std::string_view in = whole.substr(0, max_bytes);
    const auto incomplete = [&] {
        return ends(whole.size() > max_bytes ? ChunkedBody::State::too_large : ChunkedBody::State::incomplete);
    };
    // The next line without its line end, which may be CRLF or a bare LF as in the head; nothing
    // while it is incomplete.
    size_t at = 0;
    const auto next_line = [&]() -> std::optional<std::string_view> {
        const size_t end = in.find('\n', at);
        if (end == std::string_view::npos)
            return std::nullopt;
        std::string_view line = in.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        at = end + 1;
        return line;
    };
    for (;;) {
        const auto line = next_line();
        if (!line)
            return incomplete();
        const auto size = chunk_size(*line);
        if (!size)
            return ends(ChunkedBody::State::malformed);
        if (*size == 0) {
            // Trailer fields, which the service has no use for, up to the empty line; each read
            // as strictly as a header field.
            for (;;) {
                const auto field = next_line();
                if (!field)
                    return incomplete();
                if (field->empty()) {
                    out.consumed = at;
                    return ends(ChunkedBody::State::complete);
                }
                if (holds_control(*field) || !field_name(*field))
                    return ends(ChunkedBody::State::malformed);
            }
        }
        if (*size > max_bytes - at)
            return ends(ChunkedBody::State::too_large);
        if (in.size() - at < *size + 1)
            return incomplete();
        out.body.append(in.substr(at, *size));
        at += *size;
        const auto rest = next_line();
        if (!rest)
            return in.size() - at > 1 ? ends(ChunkedBody::State::malformed) : incomplete();
        if (!rest->empty())
            return ends(ChunkedBody::State::malformed);
    }
}

bool has_token(const std::string *value, std::string_view token) {
    if (!value)
        return false;
    std::string_view rest = *value;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        if (ascii_lower(trim(rest.substr(0, comma))) == token)
            return true;
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    return false;
}

bool wants_keep_alive(const HttpRequest &request) {
    const std::string *connection = request.header("connection");
    if (request.version == "HTTP/1.0")
        return has_token(connection, "keep-alive");
    return !has_token(connection, "close");
}

std::string serialise(const HttpResponse &response, bool keep_alive) {
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason_of(response.status) + "\r\n";
    out += "Content-Type: " + response.content_type + "\r\n";
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    for (const auto &[name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    out += response.body;
    return out;
}

const std::string *HttpRequest::header(std::string_view name) const {
    for (const auto &[key, value] : headers)
        if (key == name)
            return &value;
    return nullptr;
}

} // namespace vexora::sandbox
