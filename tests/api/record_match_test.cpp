#include "api/record_match.h"

#include <gtest/gtest.h>

using namespace vexora;

namespace {

// id, line, host, value, type, MX, TTL, status: the record list's cells.
const std::vector<std::string> www = {"101", "电信", "www", "Example.COM.", "CNAME", "15", "600", "禁用"};

struct MatchCase {
    const char *text;
    bool matches;
};

// Test names carry the printed case: its text, not the bytes of its pointer.
void PrintTo(const MatchCase &c, std::ostream *out) {
    *out << '"' << c.text << (c.matches ? "\" matches" : "\" does not match");
}

class RecordMatchTest : public testing::TestWithParam<MatchCase> {};

TEST_P(RecordMatchTest, FollowsTheFindRule) {
    EXPECT_EQ(record_matches(www, GetParam().text), GetParam().matches) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordMatchTest,
                         testing::Values(MatchCase{"", true}, MatchCase{"WWW", true}, MatchCase{"example.com", true},
                                         MatchCase{"cname", true}, MatchCase{"60", true}, MatchCase{"电信", true},
                                         MatchCase{"禁", true}, MatchCase{"wwwexample", false},
                                         MatchCase{"101", false},    // the id is not searched
                                         MatchCase{"15", false},     // nor the MX priority
                                         MatchCase{"ＷＷＷ", false}, // full-width letters are not ASCII
                                         MatchCase{"正常", false}),
                         // Names from the case's position: its text may be any bytes.
                         [](const testing::TestParamInfo<MatchCase> &info) { return std::to_string(info.index); });

TEST(MatchIndexTest, FindsEachRowOnceAndKeepsRowsApart) {
    MatchIndex index;
    const std::vector<std::vector<std::string>> rows = {
        {"host1", "Ab"}, {"b", "cd"}, {"x", "yab"}, {}, {"ÉCOLE", "abab"}};
    for (const auto &row : rows) {
        for (const auto &cell : row)
            index.add_cell(cell);
        index.end_row();
    }
    std::vector<uint8_t> matches;
    index.find("ab", matches);
    EXPECT_EQ(matches, (std::vector<uint8_t>{1, 0, 1, 0, 1}));
    index.find("bc", matches); // "b" | "cd" is two cells
    EXPECT_EQ(matches, (std::vector<uint8_t>{0, 0, 0, 0, 0}));
    index.find("école", matches); // only ASCII letters fold
    EXPECT_EQ(matches, (std::vector<uint8_t>{0, 0, 0, 0, 0}));
    index.find("COLE", matches);
    EXPECT_EQ(matches, (std::vector<uint8_t>{0, 0, 0, 0, 1}));
    index.find(std::string_view("b\0c", 3), matches);
    EXPECT_EQ(matches, (std::vector<uint8_t>{0, 0, 0, 0, 0}));
    index.find("", matches);
    EXPECT_EQ(matches, (std::vector<uint8_t>{1, 1, 1, 1, 1}));
}

} // namespace
