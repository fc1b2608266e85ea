#pragma once
// A compiled regular expression and the matches of its last search, over PCRE2.
// Match and group numbers are 1-based; anything out of range reads as the empty text or 0.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vexora {

// One match while a visit runs: its groups as views of the searched text (0: the whole match).
class MatchView {
public:
    MatchView(const std::string &text, const std::size_t *ovector, int set)
        : m_text(&text), m_ovector(ovector), m_set(set) {}
    std::string_view group(int k) const;

private:
    const std::string *m_text;
    const std::size_t *m_ovector;
    int m_set;
};

class RegexMatcher {
public:
    RegexMatcher();
    ~RegexMatcher();
    // copy: both instances refer to the same expression and matches, each releasing its own.
    RegexMatcher(const RegexMatcher &other);
    RegexMatcher &operator=(const RegexMatcher &other);

    void destroy();
    // Builds a new expression (case ignored unless case_sensitive; every match unless !global).
    // False when the pattern does not compile; searches then find nothing.
    bool create(const std::string &pattern, bool case_sensitive = false, bool global = true);
    bool test(const std::string &text) const;
    // Number of matches. A search stopped by the engine's limits keeps the matches found before.
    int search(const std::string &text);
    std::string match_text(int n) const;
    int submatch_count(int n) const;
    std::string submatch_text(int n, int k) const;
    // The same text without a copy; valid until the next search or destroy of every instance
    // that shares these matches.
    std::string_view submatch_view(int n, int k) const;
    // The matches of a search handed to visit one by one, in order, instead of kept: a long
    // reply's matches need no copy, and the instance holds no matches afterwards. Their count.
    int visit_matches(const std::string &text, const std::function<void(const MatchView &)> &visit);
    // Replaces, in subject, every occurrence of each match's text by replacement, literally.
    std::string replace(std::string &subject, const std::string &replacement = {}, bool case_sensitive = true);

    struct Expression;
    struct Matches;

private:
    std::shared_ptr<const Expression> m_expression;
    std::shared_ptr<const Matches> m_matches;
};

// The one process-wide instance, alive from create_shared_matcher to destroy_shared_matcher.
extern RegexMatcher *shared_matcher;
void create_shared_matcher();
void destroy_shared_matcher();

} // namespace vexora
