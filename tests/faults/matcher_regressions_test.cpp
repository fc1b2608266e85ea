// Regressions found by the fault tests and benchmarks, at the level of the matcher itself.
#include "api/result_code.h"
#include "regex/regex_matcher.h"

#include <gtest/gtest.h>

#include <string>

namespace vexora::test {
namespace {

// A reply of `size` bytes without white space, its code element first.
std::string compact_reply(const std::string &code_element, size_t size) {
    std::string reply = "<vexora><status>" + code_element + "</status><records>";
    while (reply.size() < size)
        reply += "<item><id>1</id><name>www</name><type>A</type></item>";
    return reply + "</records></vexora>";
}

TEST(MatcherRegressions, LongReplyWithoutWhiteSpaceStillReadsItsCode) {
    // The greedy code pattern gives back all but a few bytes of the reply: a fixed match limit
    // stopped it from 1 MB on, and the reply read as one without a code.
    create_shared_matcher();
    for (const size_t size : {1u << 20, 10u << 20}) {
        EXPECT_EQ(read_result_code(compact_reply("<code>1</code>", size)), "1") << size;
        EXPECT_EQ(read_result_code(compact_reply("<code>1", size)), "") << size;
    }
}

TEST(MatcherRegressions, SearchReusingItsStorageLeavesACopysMatchesAlone) {
    RegexMatcher m;
    m.create("<(\\w+)>");
    ASSERT_EQ(m.search("<alpha><beta><gamma>"), 3);
    const RegexMatcher copy(m); // shares the matches: they must survive the next search
    ASSERT_EQ(m.search("<x>"), 1);
    EXPECT_EQ(copy.match_text(3), "<gamma>");
    EXPECT_EQ(copy.submatch_text(2, 1), "beta");

    // Unshared, the storage is reused: nothing of the longer earlier search shows through.
    ASSERT_EQ(m.search("<yy><zz>"), 2);
    EXPECT_EQ(m.submatch_text(1, 1), "yy");
    EXPECT_EQ(m.submatch_view(2, 1), "zz");
    EXPECT_EQ(m.match_text(3), "");
    EXPECT_EQ(m.search("none"), 0);
    EXPECT_EQ(m.submatch_view(1, 1), "");
}

TEST(MatcherRegressions, GroupsInLookaroundsOutsideTheMatchKeepTheirText) {
    // A search keeps only the matched parts of the subject: a group may stand outside its match.
    RegexMatcher m;
    m.create("(?<=(a.))c(?=(d.))(x)?");
    std::string subject = "xabcdeyazcdq";
    ASSERT_EQ(m.search(subject), 2);
    subject.assign(subject.size(), '-');
    EXPECT_EQ(m.match_text(1), "c");
    EXPECT_EQ(m.submatch_text(1, 1), "ab");
    EXPECT_EQ(m.submatch_text(1, 2), "de");
    EXPECT_EQ(m.submatch_text(1, 3), "");
    EXPECT_EQ(m.submatch_text(2, 1), "az");
    EXPECT_EQ(m.submatch_text(2, 2), "dq");
}

} // namespace
} // namespace vexora::test
