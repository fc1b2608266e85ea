// read_result_code over any reply text: the code is a run of non-blank bytes from a code element.
#include "api/result_code.h"
#include "regex/regex_matcher.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string lower(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!vexora::shared_matcher)
        vexora::create_shared_matcher();
    const std::string reply(reinterpret_cast<const char *>(data), size);
    const std::string code = vexora::read_result_code(reply);
    for (unsigned char c : code)
        if (c == ' ' || (c >= 0x09 && c <= 0x0D))
            abort();
    if (!code.empty() && lower(reply).find(lower("<code>" + code + "</code>")) == std::string::npos)
        abort();
    return 0;
}
