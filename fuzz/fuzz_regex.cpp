// The regular-expression object with a fuzzed pattern and subject: every operation, every number.
#include "regex/regex_matcher.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    // First byte: the flags; then the pattern up to the first NUL, then the subject.
    const bool case_sensitive = data[0] & 1, global = data[0] & 2, replace_case = data[0] & 4;
    const std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    const size_t split = rest.find('\0');
    const std::string pattern = rest.substr(0, split);
    const std::string subject = split == std::string::npos ? std::string() : rest.substr(split + 1);

    vexora::RegexMatcher matcher;
    const bool compiled = matcher.create(pattern, case_sensitive, global);
    const bool found = matcher.test(subject);
    const int count = matcher.search(subject);
    if (count < 0 || (!compiled && (count != 0 || found)) || (!global && count > 1))
        abort();
    // The first attempt of search is the attempt of test.
    if (found != (count > 0))
        abort();
    const int groups = matcher.submatch_count(1);
    for (int n = 0; n <= count + 1; ++n) {
        const std::string text = matcher.match_text(n);
        if ((n < 1 || n > count) && !text.empty())
            abort();
        if (!text.empty() && subject.find(text) == std::string::npos)
            abort();
        for (int k = 0; k <= groups + 1; ++k) {
            const std::string group = matcher.submatch_text(n, k);
            if ((k < 1 || k > groups) && !group.empty())
                abort();
            if (!group.empty() && subject.find(group) == std::string::npos)
                abort();
        }
    }

    vexora::RegexMatcher copy(matcher);
    if (copy.search(subject) != count)
        abort();
    // A one-byte replacement never makes the subject grow, so replace stays bounded.
    std::string changed = subject;
    const std::string result = copy.replace(changed, (data[0] & 8) ? "#" : "", replace_case);
    if (result != changed || result.size() > subject.size())
        abort();
    matcher.destroy();
    if (matcher.search(subject) != 0 || !copy.match_text(count + 1).empty())
        abort();
    return 0;
}
