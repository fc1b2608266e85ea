// The key file: what a line may say, what a key covers, and the file's own protection.

#include "ddns/ddns_keys.h"
#include "ddns/ddns_options.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace vexora::ddns {
namespace {

// Shared by the key lines of three tests; it must stay valid base64, or the rows meant to be taken
// would be refused.
constexpr const char *secret = "c2AzhrQ6ZLPsap53kXNbpAYluEAxl5HqcRjqRAmpaWU=";

struct LineCase {
    std::string line;
    std::string problem; // part of the problem; empty: the line is taken
};

// Each row is parsed as a file of its own, so one refused line can't affect another row. The taken
// rows also cover an algorithm in capitals, a zone written in Chinese characters and a name ending
// in a dot.
TEST(DdnsKeyFile, LinesAreTakenOrRefusedWithTheirNumber) {
    const std::vector<LineCase> cases = {
        {std::string("acme hmac-sha256 ") + secret + " zone=example.com first-label=_acme-challenge type=TXT", ""},
        {std::string("all HMAC-MD5 ") + secret + " zone=* transfer", ""},
        {std::string("idn hmac-sha512 ") + secret + " zone=例子.中国,example.org name=www below=lab.example.org.", ""},
        {std::string("k hmac-sha256 ") + secret, "names no zone"},
        {std::string("k hmac-sha224 ") + secret + " zone=example.com", "unknown algorithm"},
        {"k hmac-sha256 not*base64 zone=example.com", "not base64"},
        {std::string("k hmac-sha256 ") + secret + " zone=example.com type=DHCID", "type=DHCID"},
        {std::string("k hmac-sha256 ") + secret + " zone=example.com type=URL", "type=URL"},
        {std::string("k hmac-sha256 ") + secret + " zone=example.com first-label=a.b", "more than one label"},
        {std::string("k hmac-sha256 ") + secret + " zone=example.com owner=x", "none of zone="},
        {"k hmac-sha256", "NAME ALGORITHM SECRET"},
    };
    for (const LineCase &c : cases) {
        // The comment and the blank line put the row on the file's third line, so the expected
        // "keys:3: " shows that skipped lines are counted too. "keys" is the file name passed in
        // for messages.
        const KeyFile file = parse_key_file("# a comment\n\n" + c.line + "\n", "keys");
        if (c.problem.empty()) {
            EXPECT_EQ(file.problem, "") << c.line;
            EXPECT_EQ(file.keys.size(), 1u) << c.line;
        } else {
            EXPECT_NE(file.problem.find("keys:3: "), std::string::npos) << c.line << ": " << file.problem;
            EXPECT_NE(file.problem.find(c.problem), std::string::npos) << c.line << ": " << file.problem;
            // The line may hold a secret: the problem never quotes it.
            EXPECT_EQ(file.problem.find(secret), std::string::npos);
            // A refused file yields no keys at all, so a caller that looks only at the list finds
            // nothing to use.
            EXPECT_TRUE(file.keys.empty());
        }
    }
    // Key names are compared without regard to case or a final dot: "A." on the second line is the
    // same key as "a" on the first.
    EXPECT_NE(parse_key_file(std::string("a hmac-md5 ") + secret + " zone=x.org\nA. hmac-md5 " + secret + " zone=x.org",
                             "keys")
                  .problem.find("a second key named a"),
              std::string::npos);
    // A file of comments alone is a problem too, not an empty but valid list.
    EXPECT_NE(parse_key_file("# nothing\n", "keys").problem.find("holds no key"), std::string::npos);
}

TEST(DdnsKeyFile, AKeyCoversItsZonesNamesAndTypesOnly) {
    const KeyFile file = parse_key_file(std::string("acme hmac-sha256 ") + secret +
                                            " zone=example.com,xn--fsqu00a.xn--fiqs8s first-label=_acme-challenge "
                                            "name=@ below=lab type=TXT,A\n",
                                        "keys");
    // Must stop the test on failure: front() on an empty list is undefined.
    ASSERT_EQ(file.problem, "");
    const DdnsKey &key = file.keys.front();
    EXPECT_TRUE(key.covers_zone("example.com"));
    EXPECT_TRUE(key.covers_zone("xn--fsqu00a.xn--fiqs8s")); // 例子.中国
    EXPECT_FALSE(key.covers_zone("example.org"));
    // zone= matches the whole zone name, so a zone below a listed one needs its own entry.
    EXPECT_FALSE(key.covers_zone("sub.example.com"));
    struct NameCase {
        const char *name;
        bool covered;
    };
    // A name is covered when one of the three rules matches. first-label looks at the leftmost
    // label at whatever depth, @ is the zone's own name, and below=lab takes lab itself and what
    // is under it. xlab fails because matching goes by whole labels, not by the end of the string.
    for (const NameCase &c : std::vector<NameCase>{{"_acme-challenge.example.com", true},
                                                   {"_acme-challenge.www.example.com", true},
                                                   {"www._acme-challenge.example.com", false},
                                                   {"example.com", true},
                                                   {"www.example.com", false},
                                                   {"lab.example.com", true},
                                                   {"a.b.lab.example.com", true},
                                                   {"xlab.example.com", false}})
        EXPECT_EQ(key.covers_name(c.name, "example.com"), c.covered) << c.name;
    EXPECT_TRUE(key.covers_type("TXT"));
    EXPECT_FALSE(key.covers_type("CNAME"));
    EXPECT_FALSE(key.transfer);
    // Comparing addresses shows that the result points into the list passed in, so it is valid
    // only as long as that list is.
    EXPECT_EQ(find_key(file.keys, "ACME."), &key);
}

TEST(DdnsKeyFile, AFileOthersCanReadIsRefused) {
    test::ScratchFolder folder;
    const std::string path = (folder.path() / "ddns-keys").string();
    // The temporary stream closes at the end of this statement, so the line is written out before
    // the file is read.
    std::ofstream(path) << "acme hmac-sha256 " << secret << " zone=example.com\n";
    // Set explicitly, since the mode the file was created with depends on the umask.
    chmod(path.c_str(), 0644);
    EXPECT_NE(read_key_file(path).problem.find("can be read or changed by other users"), std::string::npos);
    // Only the mode changes between the two reads, so the refusal above came from the mode and not
    // from the contents.
    chmod(path.c_str(), 0600);
    const KeyFile file = read_key_file(path);
    EXPECT_EQ(file.problem, "");
    EXPECT_EQ(file.keys.size(), 1u);
    EXPECT_NE(read_key_file(path + ".absent").problem.find("--new-key"), std::string::npos);
}

TEST(DdnsKeyFile, ANewKeyIsALineTheFileTakesBack) {
    // The name is given with capitals and a final dot and the type in lower case; the checks below
    // expect acme.example back.
    Options options =
        parse_options({"--new-key", "ACME.example.", "--zone", "example.com", "--first-label", "_acme-challenge",
                       "--type", "txt", "--algorithm", "hmac-sha512", "--listen", "127.0.0.1:5353"});
    ASSERT_EQ(options.error, "");
    options.key.secret = new_secret(options.key.algorithm);
    // Base64 writes each 3 bytes, or part of them, as 4 characters: 64 bytes make 22 groups, 88
    // characters.
    EXPECT_EQ(options.key.secret.size(), 88u); // 64 bytes in base64
    const std::string text = new_key_text(options.key, options.address, options.port);
    const KeyFile back = parse_key_file(key_file_line(options.key), "keys");
    ASSERT_EQ(back.problem, "");
    EXPECT_EQ(back.keys.front().name, "acme.example");
    EXPECT_EQ(back.keys.front().algorithm, "hmac-sha512");
    EXPECT_TRUE(back.keys.front().covers_name("_acme-challenge.www.example.com", "example.com"));
    EXPECT_FALSE(back.keys.front().covers_type("A"));
    // The port comes from --listen, and the algorithm appears in both spellings, lower case in the
    // key block and capitals in the dns_rfc2136 setting.
    for (const char *part : {"key \"acme.example\" {", "algorithm hmac-sha512;", "dns_rfc2136_port = 5353",
                             "dns_rfc2136_algorithm = HMAC-SHA512", "dns_rfc2136_name = acme.example"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    // Two calls with the same algorithm must differ: the secret isn't derived from its argument.
    EXPECT_NE(new_secret("hmac-sha256"), new_secret("hmac-sha256"));

    // In order: a new key without a zone, a zone without a new key, a type that is not accepted, a
    // host name where an address is needed, and a port one above 65535, the highest there is.
    for (const std::vector<std::string> &wrong :
         std::vector<std::vector<std::string>>{{"--new-key", "k"},
                                               {"--zone", "example.com"},
                                               {"--new-key", "k", "--zone", "example.com", "--type", "SRV"},
                                               {"--listen", "localhost:53"},
                                               {"--listen", "127.0.0.1:65536"}})
        EXPECT_NE(parse_options(wrong).error, "") << wrong.back();
}

} // namespace
} // namespace vexora::ddns
