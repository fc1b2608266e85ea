/*
 * Checks RegexMatcher against literal subjects, from result codes and records to multi-megabyte
 * runs. Each matcher is given a pattern by create, then search collects the matches and returns
 * their count, and match_text and submatch_text read that collection by numbers starting at 1. A
 * later search replaces the collection, while replace edits the caller's string in place and
 * visit_matches hands each match to a callback without storing it. The matchers are local to their
 * tests except the shared one, whose test needs the global pointer to be null when it starts.
 */
#include "api/list_records.h"
#include "regex/regex_matcher.h"

#include <gtest/gtest.h>

using vexora::RegexMatcher;

namespace {
// \S* is greedy but cannot cross white space, so a capture runs to the last end tag within one
// unbroken run.
const std::string code_pattern = "<code>(\\S*)</code>";

// The id is also the last part of the value, so one number checks both group 1 and group 6. The
// separator changes the layout alone; the elements must stay in this order for
// vexora::record_pattern to match.
std::string record(const std::string &id, const std::string &separator = "\n    ") {
    return "<id>" + id + "</id>" + separator + "<name>www</name>" + separator + "<line>默认</line>" + separator +
           "<type>A</type>" + separator + "<ttl>600</ttl>" + separator + "<value>1.2.3." + id + "</value>" + separator +
           "<mx>0</mx>" + separator + "<enabled>1</enabled>";
}
} // namespace

TEST(RegexMatcher, ResultCodeIsReadCaseInsensitively) {
    struct Case {
        std::string reply;
        int count;
        std::string code;
    };
    // The line break in the third reply is what makes two matches; without it the greedy group
    // would swallow the first end tag and give one.
    const std::vector<Case> cases = {
        {"<status><code>1</code></status>", 1, "1"},
        {"<STATUS><CODE>1</CODE></STATUS>", 1, "1"},
        {"<code>-1</code>\n<code>1</code>", 2, "-1"},
        {"<code>1</code>more</code>", 1, "1</code>more"}, // greedy up to the last end tag before white space
        {"<code> 1</code>", 0, ""},
        {"<code></code>", 1, ""},
        {"<status>no code</status>", 0, ""},
    };
    for (const Case &c : cases) {
        RegexMatcher m;
        EXPECT_TRUE(m.create(code_pattern));
        EXPECT_EQ(m.search(c.reply), c.count) << c.reply;
        // An empty element and a missing one both read as "" here, so only the count tells them
        // apart: 1 for "<code></code>", 0 for "<code> 1</code>".
        EXPECT_EQ(m.submatch_text(1, 1), c.code) << c.reply;
        EXPECT_EQ(m.submatch_count(1), c.count ? 1 : 0) << c.reply;
    }
}

TEST(RegexMatcher, FailuresAreEmptyValues) {
    RegexMatcher never;
    EXPECT_FALSE(never.test("x"));
    EXPECT_EQ(never.search("x"), 0);
    EXPECT_EQ(never.match_text(1), "");
    EXPECT_EQ(never.submatch_text(1, 1), "");
    EXPECT_EQ(never.submatch_count(1), 0);

    RegexMatcher m;
    m.create("(a)(b)?");
    EXPECT_EQ(m.search("a ab"), 2);
    // The two matches are numbered 1 and 2, so these are just before, just past and negative.
    for (int n : {0, 3, -1})
        EXPECT_EQ(m.match_text(n), "") << n;
    // Group 0 is not the whole match here, unlike group(0) of a MatchView; match_text gives that.
    EXPECT_EQ(m.submatch_text(1, 0), "");
    EXPECT_EQ(m.submatch_text(1, 3), "");
    EXPECT_EQ(m.submatch_text(1, 2), ""); // a group that took no part
    EXPECT_EQ(m.submatch_text(2, 2), "b");
    EXPECT_EQ(m.submatch_count(2), 2);
    EXPECT_EQ(m.submatch_count(3), 0);

    // A pattern that does not compile: create says so, searches find nothing.
    EXPECT_FALSE(m.create("(unclosed"));
    // The subject repeats the pattern's text, so falling back to a literal search would show up as
    // a match.
    EXPECT_FALSE(m.test("(unclosed"));
    EXPECT_EQ(m.search("(unclosed"), 0);
    EXPECT_EQ(m.match_text(1), "");
}

TEST(RegexMatcher, CreateKeepsTheLastMatchesUntilTheNextSearch) {
    RegexMatcher m;
    m.create("b+");
    EXPECT_EQ(m.search("abbc"), 1);
    m.create("c");
    m.create("d");
    EXPECT_EQ(m.match_text(1), "bb");
    // The second create in a row still left "bb" readable; it is this search, though it finds
    // nothing, that drops it.
    EXPECT_EQ(m.search("abbc"), 0);
    EXPECT_EQ(m.match_text(1), "");
}

TEST(RegexMatcher, FlagsAndMatchesThatDoNotOverlap) {
    RegexMatcher m;
    // The second argument asks for case to be respected, which leaves out "AB"; the third, when
    // false, stops after the first match.
    m.create("ab", true);
    EXPECT_EQ(m.search("ab AB ab"), 2);
    m.create("ab", false, false);
    EXPECT_EQ(m.search("ab AB ab"), 1);
    m.create("aa");
    EXPECT_EQ(m.search("aaaaa"), 2);
    m.create("x*");
    EXPECT_EQ(m.search("ab"), 3); // empty matches at 0, 1 and 2, each one byte on
    // Bytes, not characters: 0x85 and 0xA0 are not white space.
    m.create("<v>(\\S*)</v>");
    EXPECT_EQ(m.search("<v>\xC2\x85\xC2\xA0</v>"), 1);
    m.create("a\\sb");
    // Tab, 0x0B and carriage return match, 0x85 does not, hence 3. The literal is split because a
    // hex escape would otherwise take the following "b" as another digit.
    EXPECT_EQ(m.search("a\tb a\x0B"
                       "b a\rb a\x85"
                       "b"),
              3);
}

TEST(RegexMatcher, TheSubjectIsTheCollectionsOwnCopy) {
    RegexMatcher m;
    m.create("w+");
    std::string text = "www";
    m.search(text);
    text = "changed";
    EXPECT_EQ(m.match_text(1), "www");
}

TEST(RegexMatcher, RecordPatternSpansLineBreaksAndFindsRecordsInOrder) {
    RegexMatcher m;
    m.create(vexora::record_pattern);
    // Three layouts in one reply: indented lines, no separator at all, and CRLF with a tab.
    const std::string reply = "<records>\n  <item>\n    " + record("1") + "\n  </item>\n  <item>" + record("2", "") +
                              "</item><item>" + record("3", "\r\n\t ") + "</item></records>";
    ASSERT_EQ(m.search(reply), 3);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(m.submatch_count(n), 8);
        EXPECT_EQ(m.submatch_text(n, 1), std::to_string(n));
        EXPECT_EQ(m.submatch_text(n, 6), "1.2.3." + std::to_string(n));
    }
}

TEST(RegexMatcher, ReplaceSubstitutesEachMatchTextLiterally) {
    struct Case {
        std::string pattern;
        bool global;
        std::string subject, replacement;
        bool case_sensitive;
        std::string result;
    };
    // Replacement goes match by match over the whole subject. For "1 11 2" the matches are "1",
    // "11" and "2": removing "1" leaves "  2", "11" is then absent, and removing "2" leaves two
    // spaces.
    const std::vector<Case> cases = {
        {"a.", true, "ab xx ab", "$1", true, "$1 xx $1"}, // every occurrence, inserted literally
        {"ab", false, "ab AB", "-", true, "- AB"},        // one match; the substitution keeps case
        {"ab", false, "ab AB", "-", false, "- -"},        // ... or ignores it when told
        {"[0-9]+", true, "1 11 2", "", true, "  "},       // "1" removed everywhere first: "11" finds nothing left
        {"q", true, "abc", "z", true, "abc"},             // no match
        {"b", true, "abc", "bb", true, "abbc"},           // brought-in text is not replaced again in its own step
    };
    for (const Case &c : cases) {
        RegexMatcher m;
        // The search itself ignores case in every row; c.case_sensitive governs only the
        // substitution. That is how a single match "ab" can also replace "AB".
        m.create(c.pattern, false, c.global);
        std::string subject = c.subject;
        EXPECT_EQ(m.replace(subject, c.replacement, c.case_sensitive), c.result) << c.pattern << " " << c.subject;
        EXPECT_EQ(subject, c.result);
    }
    RegexMatcher m;
    m.create("x");
    std::string subject = "axbx";
    m.replace(subject); // replacement left out: every match deleted
    EXPECT_EQ(subject, "ab");

    RegexMatcher none;
    subject = "axbx";
    EXPECT_EQ(none.replace(subject, "y"), "axbx");
}

TEST(RegexMatcher, CopiesReleaseTheirOwnReferences) {
    // Held by pointer so that the original can be gone completely before its copy is used.
    auto original = std::make_unique<RegexMatcher>();
    original->create("(o)");
    original->search("foo");
    RegexMatcher copy(*original);
    original->destroy();
    original.reset();
    EXPECT_EQ(copy.search("moo"), 2);
    EXPECT_EQ(copy.submatch_text(2, 1), "o");
    RegexMatcher assigned;
    assigned = copy;
    copy.create("z");
    EXPECT_EQ(assigned.match_text(1), "o");
}

// Anything run earlier in the same process that creates the shared matcher must also destroy it,
// or the first check fails.
TEST(RegexMatcher, SharedMatcherLivesBetweenCreateAndDestroy) {
    EXPECT_EQ(vexora::shared_matcher, nullptr);
    vexora::create_shared_matcher();
    ASSERT_NE(vexora::shared_matcher, nullptr);
    EXPECT_TRUE(vexora::shared_matcher->create("a"));
    vexora::destroy_shared_matcher();
    EXPECT_EQ(vexora::shared_matcher, nullptr);
}

TEST(RegexMatcher, HostileSubjectsStopAtTheLimitKeepingEarlierMatches) {
    RegexMatcher m;
    m.create(vexora::record_pattern);
    // One good record, then 10 MB without white space: 100,000 "<id>" and no end tag.
    std::string hostile = record("1") + " ";
    hostile.reserve(11'000'000);
    while (hostile.size() < 10'000'000)
        hostile += "<id>aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    // Giving up on the long run is not an error value: the record found before it is counted and
    // stays readable.
    EXPECT_EQ(m.search(hostile), 1);
    EXPECT_EQ(m.submatch_text(1, 1), "1");
}

TEST(RegexMatcher, BrokenRecordsNeitherMergeNorHideTheRecordsAfterThem) {
    // Id 9 and ttl 1 differ from the 1 and 600 of record("1"), so a match that begins in a broken
    // record and ends in a good one is caught by groups 1 and 5.
    const std::string up_to_value = "<id>9</id><name>a</name><line>x</line><type>A</type><ttl>1</ttl><value>v";
    // Whole units only, so the text may exceed size by less than one unit.
    auto repeat = [](const std::string &unit, size_t size) {
        std::string text;
        while (text.size() < size)
            text += unit;
        return text;
    };
    struct Case {
        std::string name, subject;
        int records;
    };
    // Complete but for the value, so a loose pattern could start here and borrow the value of the
    // good record at the end.
    std::string no_value;
    for (int i = 0; i < 1000; ++i)
        no_value += "<id>9</id><name>a</name><line>x</line><type>A</type><ttl>1</ttl><mx>0</mx>";
    // Ten long runs, each followed by a good record: all ten must be found, not just those before
    // the first run.
    std::string unended_lines;
    for (int i = 0; i < 10; ++i) // runs without white space in which no line element ends
        unended_lines += repeat("<id>9</id><name>a</name><line>x", 200'000) + " " + record("1") + " ";
    const std::vector<Case> cases = {
        {"values open to the end of a 10 MB line", repeat(up_to_value, 10'000'000) + "\n" + record("1"), 1},
        {"one far end tag and no MX after it", repeat(up_to_value, 10'000'000) + "</value><mx>\n" + record("1"), 1},
        {"records without a value, on one line", no_value + record("1", ""), 1},
        {"line elements that never end", unended_lines, 10},
    };
    for (const Case &c : cases) {
        RegexMatcher m;
        m.create(vexora::record_pattern);
        ASSERT_EQ(m.search(c.subject), c.records) << c.name;
        for (int n = 1; n <= c.records; ++n) {
            EXPECT_EQ(m.submatch_text(n, 1), "1") << c.name;
            EXPECT_EQ(m.submatch_text(n, 5), "600") << c.name; // not stretched into a later record
            EXPECT_EQ(m.submatch_text(n, 6), "1.2.3.1") << c.name;
        }
    }
}

TEST(RegexMatcher, VisitedMatchesAreTheSearchsAndNoneIsKept) {
    struct Case {
        std::string pattern, subject;
    };
    // In the lookahead row the group can reach past its match: at "1" the match is "1" but the
    // group is "12".
    const std::vector<Case> cases = {
        {vexora::record_pattern, record("1") + "\n" + record("2", "") + "<id>x</id>" + record("3")},
        {"(a)|(b)", "abba"},            // a group that takes no part
        {"x*", "axxb"},                 // empty matches
        {"(?=(\\d+))\\w", "a12 b3"},    // a group inside a lookahead
        {code_pattern, "no code here"}, // no match
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        RegexMatcher searched, visited;
        searched.create(c.pattern);
        visited.create(c.pattern);
        const int count = searched.search(c.subject);
        std::vector<std::vector<std::string>> groups;
        const int visits = visited.visit_matches(c.subject, [&](const vexora::MatchView &m) {
            std::vector<std::string> row;
            // Starts at 0, the whole match, and takes the group count from the first collected
            // match. With no match the callback never runs.
            for (int k = 0; k <= searched.submatch_count(1); ++k)
                row.emplace_back(m.group(k));
            groups.push_back(row);
        });
        // Must stop the test on a difference, since the loop below indexes groups by count.
        ASSERT_EQ(visits, count);
        ASSERT_EQ(static_cast<int>(groups.size()), count);
        for (int n = 1; n <= count; ++n) {
            EXPECT_EQ(groups[n - 1][0], searched.match_text(n));
            for (int k = 1; k < static_cast<int>(groups[n - 1].size()); ++k)
                EXPECT_EQ(groups[n - 1][k], searched.submatch_text(n, k)) << n << " " << k;
        }
        // Visiting leaves no collection behind, so the readers answer as if no search had been
        // made.
        EXPECT_EQ(visited.match_text(1), "");
        EXPECT_EQ(visited.submatch_count(1), 0);
    }
}
