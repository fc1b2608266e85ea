#include "regex/regex_matcher.h"

#include "text/ascii_case.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace vexora {
namespace {

// Bounds on one match attempt, so no subject, however hostile, keeps a search busy for long.
constexpr uint32_t match_limit = 1'000'000;
// A greedy run over a long reply without white space gives back one byte at a time, so a sound
// reply may need work in proportion to its length: the limit grows with the subject, up to a
// ceiling of a few tenths of a second.
constexpr uint64_t match_limit_per_byte = 16;
constexpr uint64_t match_limit_ceiling = 100'000'000;
constexpr uint32_t depth_limit = 10'000;
constexpr PCRE2_SIZE heap_limit_kib = 64 * 1024;
constexpr PCRE2_SIZE jit_stack_start = 32 * 1024;
constexpr PCRE2_SIZE jit_stack_max = 4 * 1024 * 1024;

struct CodeDeleter {
    void operator()(pcre2_code *c) const { pcre2_code_free(c); }
};
struct MatchContextDeleter {
    void operator()(pcre2_match_context *c) const { pcre2_match_context_free(c); }
};
struct JitStackDeleter {
    void operator()(pcre2_jit_stack *s) const { pcre2_jit_stack_free(s); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data *d) const { pcre2_match_data_free(d); }
};

// JIT stacks kept for every expression and thread to borrow for a match. A stack is a mapping of
// its largest size: one made and unmapped per expression, as the reading of each change's reply
// compiles one, cost a quarter of a run of changes.
using JitStack = std::unique_ptr<pcre2_jit_stack, JitStackDeleter>;
std::mutex g_jit_stacks_mutex;
std::vector<JitStack> g_jit_stacks;

class BorrowedJitStack {
public:
    BorrowedJitStack() {
        {
            std::lock_guard<std::mutex> guard(g_jit_stacks_mutex);
            if (!g_jit_stacks.empty()) {
                m_stack = std::move(g_jit_stacks.back());
                g_jit_stacks.pop_back();
            }
        }
        if (!m_stack)
            m_stack.reset(pcre2_jit_stack_create(jit_stack_start, jit_stack_max, nullptr));
    }
    ~BorrowedJitStack() {
        if (!m_stack)
            return;
        std::lock_guard<std::mutex> guard(g_jit_stacks_mutex);
        try {
            g_jit_stacks.push_back(std::move(m_stack));
        } catch (const std::bad_alloc &) {
            m_stack.reset();
        }
    }
    BorrowedJitStack(const BorrowedJitStack &) = delete;
    BorrowedJitStack &operator=(const BorrowedJitStack &) = delete;
    pcre2_jit_stack *get() const { return m_stack.get(); } // null: PCRE2's own small stack

private:
    JitStack m_stack;
};

} // namespace

struct RegexMatcher::Expression {
    std::unique_ptr<pcre2_code, CodeDeleter> code; // empty when the pattern did not compile
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> context;
    bool jit = false;
    bool global = true;
    int groups = 0;

    // One attempt from offset; the PCRE2 result code.
    int match(const std::string &subject, PCRE2_SIZE offset, pcre2_match_data *data) const {
        const uint64_t limit = match_limit + match_limit_per_byte * subject.size();
        pcre2_set_match_limit(context.get(), static_cast<uint32_t>(std::min(limit, match_limit_ceiling)));
        std::optional<BorrowedJitStack> stack;
        if (jit)
            pcre2_jit_stack_assign(context.get(), nullptr, stack.emplace().get());
        return pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset, 0, data,
                           context.get());
    }
};

// What a search found: its own copy of the matched parts of the subject and, per match, the offset pairs of the
// whole match and of every group (PCRE2_UNSET for a group that took no part).
struct RegexMatcher::Matches {
    // The matched parts of the subject, copied one after the other as they are found (while
    // still in the cache), rather than the whole subject up front; offsets point into this.
    std::string texts;
    std::vector<PCRE2_SIZE> offsets;
    int groups = 0;
    int count = 0;

    std::string_view view(int n, int k) const {
        if (n < 1 || n > count || k < 0 || k > groups)
            return {};
        const size_t at = (static_cast<size_t>(n - 1) * (groups + 1) + k) * 2;
        const PCRE2_SIZE start = offsets[at], end = offsets[at + 1];
        if (start == PCRE2_UNSET || end < start)
            return {};
        return std::string_view(texts).substr(start, end - start);
    }
    std::string text(int n, int k) const { return std::string(view(n, k)); }
};

RegexMatcher *shared_matcher = nullptr;

void create_shared_matcher() {
    if (!shared_matcher)
        shared_matcher = new RegexMatcher();
}

void destroy_shared_matcher() {
    if (shared_matcher) {
        shared_matcher->destroy();
        delete shared_matcher;
        shared_matcher = nullptr;
    }
}

RegexMatcher::RegexMatcher() = default;
RegexMatcher::~RegexMatcher() = default;
RegexMatcher::RegexMatcher(const RegexMatcher &other) = default;
RegexMatcher &RegexMatcher::operator=(const RegexMatcher &other) = default;

void RegexMatcher::destroy() {
    m_expression.reset();
    m_matches.reset();
}

bool RegexMatcher::create(const std::string &pattern, bool case_sensitive, bool global) {
    m_expression.reset();
    try {
        auto expression = std::make_shared<Expression>();
        expression->global = global;
        m_expression = expression;

        // Bytes, never UTF: \s is exactly tab to carriage return and the blank, and a pattern
        // cannot switch that on for itself.
        const uint32_t options = PCRE2_NEVER_UTF | PCRE2_NEVER_UCP | (case_sensitive ? 0 : PCRE2_CASELESS);
        int error = 0;
        PCRE2_SIZE error_offset = 0;
        expression->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                                             &error, &error_offset, nullptr));
        if (!expression->code)
            return false;
        uint32_t captures = 0;
        pcre2_pattern_info(expression->code.get(), PCRE2_INFO_CAPTURECOUNT, &captures);
        expression->groups = static_cast<int>(captures);

        expression->context.reset(pcre2_match_context_create(nullptr));
        if (!expression->context) {
            expression->code.reset();
            return false;
        }
        pcre2_set_depth_limit(expression->context.get(), depth_limit);
        pcre2_set_heap_limit(expression->context.get(), heap_limit_kib);
        expression->jit = pcre2_jit_compile(expression->code.get(), PCRE2_JIT_COMPLETE) == 0;
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

bool RegexMatcher::test(const std::string &text) const {
    if (!m_expression || !m_expression->code)
        return false;
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
        pcre2_match_data_create_from_pattern(m_expression->code.get(), nullptr));
    return data && m_expression->match(text, 0, data.get()) >= 0;
}

namespace {

// Every match of a search in order: on_match(ovector, rc) for each. Any failure ends the walk: no
// further match, or a limit reached, in which case the matches found so far stand.
template <class OnMatch>
int walk_matches(const RegexMatcher::Expression &expression, const std::string &text, pcre2_match_data *data,
                 OnMatch &&on_match) {
    const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(data);
    int count = 0;
    PCRE2_SIZE offset = 0;
    while (offset <= text.size()) {
        const int rc = expression.match(text, offset, data);
        if (rc < 0)
            break;
        on_match(ovector, rc);
        ++count;
        if (!expression.global)
            break;
        // Matches never overlap; after an empty one the next attempt starts one byte on.
        offset = ovector[1] > ovector[0] ? ovector[1] : ovector[1] + 1;
    }
    return count;
}

} // namespace

int RegexMatcher::search(const std::string &text) {
    if (!m_expression)
        return 0;
    // Matches that no copy shares are dropped here anyway: their storage takes the new texts,
    // so a long reply's matches are not copied into fresh pages (and page faults) every search.
    std::shared_ptr<Matches> reused;
    if (m_matches.use_count() == 1)
        reused = std::const_pointer_cast<Matches>(m_matches);
    m_matches.reset();
    const Expression &expression = *m_expression;
    if (!expression.code)
        return 0;
    try {
        std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
            pcre2_match_data_create_from_pattern(expression.code.get(), nullptr));
        if (!data)
            return 0;
        std::shared_ptr<Matches> matches = reused ? std::move(reused) : std::make_shared<Matches>();
        matches->texts.clear();
        matches->offsets.clear();
        matches->groups = expression.groups;
        const size_t pairs = static_cast<size_t>(expression.groups) + 1;
        matches->count = walk_matches(expression, text, data.get(), [&](const PCRE2_SIZE *ovector, int rc) {
            // The span to keep: the match and every group that took part (a group inside a
            // lookaround may lie outside the match).
            PCRE2_SIZE low = ovector[0], high = ovector[1];
            for (int g = 1; g < rc; ++g)
                if (ovector[2 * g] != PCRE2_UNSET) {
                    low = std::min(low, ovector[2 * g]);
                    high = std::max(high, ovector[2 * g + 1]);
                }
            high = std::max(high, low);
            const PCRE2_SIZE base = matches->texts.size();
            matches->texts.append(text, low, high - low);
            for (size_t g = 0; g < pairs; ++g) {
                const bool set = static_cast<int>(g) < rc && ovector[2 * g] != PCRE2_UNSET;
                matches->offsets.push_back(set ? ovector[2 * g] - low + base : PCRE2_UNSET);
                matches->offsets.push_back(set ? ovector[2 * g + 1] - low + base : PCRE2_UNSET);
            }
        });
        m_matches = std::move(matches);
        return m_matches->count;
    } catch (const std::bad_alloc &) {
        m_matches.reset();
        return 0;
    }
}

std::string_view MatchView::group(int k) const {
    if (k < 0 || k >= m_set)
        return {};
    const size_t start = m_ovector[2 * k], end = m_ovector[2 * k + 1];
    if (start == PCRE2_UNSET || end < start)
        return {};
    return std::string_view(*m_text).substr(start, end - start);
}

int RegexMatcher::visit_matches(const std::string &text, const std::function<void(const MatchView &)> &visit) {
    m_matches.reset();
    // Held for the walk: a visit that uses this instance again cannot pull it away.
    const std::shared_ptr<const Expression> expression = m_expression;
    if (!expression || !expression->code)
        return 0;
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
        pcre2_match_data_create_from_pattern(expression->code.get(), nullptr));
    if (!data)
        return 0;
    return walk_matches(*expression, text, data.get(),
                        [&](const PCRE2_SIZE *ovector, int rc) { visit(MatchView(text, ovector, rc)); });
}

std::string RegexMatcher::match_text(int n) const {
    if (!m_expression || !m_matches)
        return {};
    return m_matches->text(n, 0);
}

int RegexMatcher::submatch_count(int n) const {
    if (!m_expression || !m_matches || n < 1 || n > m_matches->count)
        return 0;
    return m_matches->groups;
}

std::string RegexMatcher::submatch_text(int n, int k) const {
    return std::string(submatch_view(n, k));
}

std::string_view RegexMatcher::submatch_view(int n, int k) const {
    if (!m_expression || !m_matches || k < 1)
        return {};
    return m_matches->view(n, k);
}

namespace {

size_t find_from(const std::string &text, const std::string &what, size_t from, bool case_sensitive) {
    if (case_sensitive)
        return text.find(what, from);
    for (size_t i = from; i + what.size() <= text.size(); ++i) {
        size_t j = 0;
        while (j < what.size() && ascii_lower(text[i + j]) == ascii_lower(what[j]))
            ++j;
        if (j == what.size())
            return i;
    }
    return std::string::npos;
}

} // namespace

std::string RegexMatcher::replace(std::string &subject, const std::string &replacement, bool case_sensitive) {
    const int count = search(subject);
    for (int n = 1; n <= count; ++n) {
        const std::string what = match_text(n);
        if (what.empty())
            continue; // an empty match has nothing to replace
        std::string result;
        size_t from = 0;
        for (size_t at; (at = find_from(subject, what, from, case_sensitive)) != std::string::npos;
             from = at + what.size()) {
            result.append(subject, from, at - from);
            result += replacement;
        }
        result.append(subject, from, std::string::npos);
        subject = std::move(result);
    }
    return subject;
}

} // namespace vexora
