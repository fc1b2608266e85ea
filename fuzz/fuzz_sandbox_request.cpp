// The sandbox's reading of what a peer sends: a request head, its body length, a chunked body, a
// form body, and the log line written about it. Whatever the bytes, the refusals are the known
// ones, an accepted head is well formed, and the log field holds no control or reordering character.
#include "form_decoding.h"
#include "http_message.h"
#include "request_log.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool holds) {
    if (!holds)
        std::abort();
}

void check_log_field(std::string_view field) {
    for (size_t i = 0; i < field.size(); ++i) {
        const auto c = static_cast<unsigned char>(field[i]);
        const auto next = i + 1 < field.size() ? static_cast<unsigned char>(field[i + 1]) : 0;
        const auto third = i + 2 < field.size() ? static_cast<unsigned char>(field[i + 2]) : 0;
        check(c >= 0x20 && c != 0x7F);
        check(!(c == 0xC2 && next >= 0x80 && next <= 0x9F));
        check(!(c == 0xE2 && next == 0x80 && ((third >= 0x8E && third <= 0x8F) || (third >= 0xAA && third <= 0xAE))));
        check(!(c == 0xE2 && next == 0x81 && third >= 0xA6 && third <= 0xA9));
    }
    check(vexora::sandbox::is_utf8(field));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace vexora::sandbox;
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    check_log_field(log_field(input));

    const size_t end = head_end(input);
    if (end != std::string_view::npos) {
        check(end <= input.size());
        const ParsedHead parsed = parse_head(input.substr(0, end), 100);
        const int refusal = parsed.refusal;
        check(refusal == 0 || refusal == 400 || refusal == 431 || refusal == 505);
        if (refusal == 0) {
            const HttpRequest &request = parsed.request;
            check(!request.method.empty() && request.path.starts_with("/"));
            for (const auto &[name, value] : request.headers)
                for (const char c : name)
                    check(!(c >= 'A' && c <= 'Z'));
            const BodyLength length = body_length(request);
            check(length.refusal == 0 || length.refusal == 400 || length.refusal == 501);
        }
    }

    const ChunkedBody chunked = decode_chunked(input, 4096);
    if (chunked.state == ChunkedBody::State::complete)
        check(chunked.consumed <= input.size() && chunked.consumed <= 4096 && chunked.body.size() < 4096);

    if (const auto fields = decode_form(input))
        for (const auto &[name, value] : fields->pairs)
            check(is_utf8(name) && is_utf8(value));
    return 0;
}
