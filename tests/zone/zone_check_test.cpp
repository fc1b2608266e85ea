// Exports of every demo zone and a large seeded one: loaded by BIND and Knot, read back by plan as
// "no changes", and brought back by apply after every record was removed.

#include "cli_process.h"
#include "sandbox_process.h"
#include "scratch_folder.h"
#include "test_pki.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace vexora::test {
namespace {

struct Zone {
    std::string name;   // as the service lists it
    std::string origin; // its A-label form, for the name servers' checkers
};

void PrintTo(const Zone &zone, std::ostream *out) {
    *out << zone.origin;
}

const std::vector<Zone> zones = {
    {"vexora-demo.com", "vexora-demo.com"},
    {"示例商店.中国", "xn--fsqp3lp2iix1a.xn--fiqs8s"},
    {"vexora-lab.cn", "vexora-lab.cn"},
#ifndef _WIN32
    // Not under wine, where its hundreds of requests are slow.
    {"large-zone.example", "large-zone.example"},
#endif
};

// The checkers and jq are Linux programs, which the tests under wine do without.
#ifndef _WIN32
struct PipeClose {
    void operator()(std::FILE *pipe) const { pclose(pipe); }
};

// A checker's exit status and what it printed; the arguments are file paths of a scratch folder
// and A-label names, which need no quoting.
std::pair<int, std::string> check(const std::string &command) {
    std::unique_ptr<std::FILE, PipeClose> pipe(popen((command + " 2>&1").c_str(), "r"));
    std::string output;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()))
        output += buffer;
    const int status = pipe ? pclose(pipe.release()) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}
#endif

class ZoneFiles : public ::testing::TestWithParam<Zone> {
protected:
    // Large enough for a zone of many owners and pages of requests, small enough that taking it
    // apart and putting it back runs in seconds; bench/zone_round_trip.py does it at 10,000.
    SandboxProcess sandbox{{"--seed-records", "300"}};
    ScratchFolder folder;

    CliRun run(const std::vector<std::string> &arguments) {
        const Environment environment{{"VEXORA_API_BASE_ADDRESS", sandbox.base_url()},
                                      {"VEXORA_CA_BUNDLE", TestPki::shared().ca_file()},
                                      {"VEXORA_ACCOUNT", sandbox.account()},
                                      {"VEXORA_PASSWORD", sandbox.password()}};
        return run_cli(arguments, environment, CliStart{{}, false, false, folder.path().string()});
    }

    // The export, written into the folder; its path.
    std::string export_zone(const Zone &zone) {
        const CliRun exported = run({"export", zone.name});
        EXPECT_EQ(exported.status, 0) << exported.err;
        EXPECT_EQ(exported.err, "");
        const std::string path = (folder.path() / (zone.origin + ".zone")).string();
        std::ofstream(path, std::ios::binary) << exported.out;
        return path;
    }

    // The records without their ids, sorted: what a round trip must keep.
    std::vector<std::string> records_without_ids(const Zone &zone) {
        const CliRun listed = run({"records", zone.name});
        EXPECT_EQ(listed.status, 0) << listed.err;
        std::vector<std::string> rows;
        std::istringstream lines(listed.out);
        for (std::string line; std::getline(lines, line);)
            rows.push_back(line.substr(line.find('\t')));
        std::sort(rows.begin(), rows.end());
        return rows;
    }
};

TEST_P(ZoneFiles, ExportLoadsInBindAndKnotAndPlansAsNoChanges) {
    const Zone &zone = GetParam();
    {
        const std::string file = export_zone(zone);
#ifndef _WIN32
        const auto [bind_status, bind_output] = check(std::string(NAMED_CHECKZONE) + " " + zone.origin + " " + file);
        EXPECT_EQ(bind_status, 0) << bind_output;
        const auto [knot_status, knot_output] = check(std::string(KZONECHECK) + " -o " + zone.origin + " " + file);
        EXPECT_EQ(knot_status, 0) << knot_output;
#endif

        const CliRun plan = run({"plan", "--exit-code", zone.name, file});
        EXPECT_EQ(plan.status, 0) << plan.out << plan.err;
        EXPECT_TRUE(
            plan.out.ends_with("no changes, " + std::to_string(records_without_ids(zone).size()) + " unchanged\n"))
            << plan.out;
        // The export's own SOA is the service's: not reported as skipped.
        EXPECT_EQ(plan.out.find("skipped"), std::string::npos) << plan.out;
    }
}

TEST_P(ZoneFiles, ApplyingTheExportBringsBackEveryRemovedRecord) {
    const Zone &zone = GetParam();
    {
        const std::vector<std::string> before = records_without_ids(zone);
        const std::string file = export_zone(zone);

        // Every record but the NS records of @, which the service keeps and no request sets.
        std::vector<std::string> removal = {"remove-record", zone.name};
        const CliRun listed = run({"records", zone.name});
        std::istringstream lines(listed.out);
        for (std::string line; std::getline(lines, line);)
            if (line.find("\t@\tns") == std::string::npos)
                removal.push_back(line.substr(0, line.find('\t')));
        const CliRun removed = run(removal);
        ASSERT_EQ(removed.status, 0) << removed.err;
        ASSERT_EQ(records_without_ids(zone).size(), 2u);

        const CliRun applied = run({"apply", zone.name, file, "--yes"});
        EXPECT_EQ(applied.status, 0) << applied.err;
        EXPECT_NE(applied.out.find("done: " + std::to_string(removal.size() - 2) + " of " +
                                   std::to_string(removal.size() - 2) + " changes\n"),
                  std::string::npos)
            << applied.out.substr(applied.out.size() > 2000 ? applied.out.size() - 2000 : 0);
        EXPECT_EQ(records_without_ids(zone), before);

        // The snapshot holds the zone as it stood before the apply: the two records left.
        const std::string marker = "snapshot of the zone as it was: ";
        const size_t at = applied.out.find(marker);
        ASSERT_NE(at, std::string::npos);
        const std::string snapshot =
            applied.out.substr(at + marker.size(), applied.out.find('\n', at) - at - marker.size());
        EXPECT_TRUE(snapshot.starts_with(zone.origin + "-")) << snapshot;
        const CliRun restore_plan = run({"plan", zone.name, snapshot, "--prune"});
        EXPECT_NE(restore_plan.out.find(std::to_string(removal.size() - 2) + " to remove, 2 unchanged"),
                  std::string::npos)
            << restore_plan.out.substr(restore_plan.out.size() > 500 ? restore_plan.out.size() - 500 : 0);
    }
}

// plan --format json as a script reads it: with jq, typed values and ASCII keys.
TEST_F(ZoneFiles, PlanAsJsonReadsWithJq) {
    const std::string file = (folder.path() / "lab.zone").string();
    std::ofstream(file) << "$ORIGIN vexora-lab.cn.\n"
                           "@ 86400 IN NS ns1.vexora.example.\n"
                           "@ 86400 IN NS ns2.vexora.example.\n"
                           ";vexora line=教育网 : test 300 IN A 192.0.2.99\n"
                           "@ 3600 IN MX 10 mx.vexora-lab.cn.\n"
                           "x 600 IN SRV 0 5 5060 sip\n";
    const CliRun plan = run({"--format", "json", "plan", "vexora-lab.cn", file, "--exit-code"});
    EXPECT_EQ(plan.status, 4) << plan.err;
#ifdef _WIN32
    GTEST_SKIP() << "no jq here";
#else
    const std::string json = (folder.path() / "plan.json").string();
    std::ofstream(json) << plan.out;
    const auto [status, output] =
        check("jq -r '\"\\(.create) \\(.modify) \\(.remove) \\(.unchanged) \\(.errors | length)\", "
              "(.changes[] | \"\\(.action) \\(.file_line) \\(.before.value) \\(.before.ttl) -> \\(.after.value) "
              "\\(.after.ttl) \\(.after.mx | type) \\(.after.enabled)\"), "
              "(.skipped[] | \"\\(.file_line) \\(.reason)\")' " +
              json);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "1 1 0 2 0\n"
                      "modify 4 192.0.2.10 600 -> 192.0.2.99 300 number true\n"
                      "create 5 null null -> mx.vexora-lab.cn. 3600 number true\n"
                      "6 type SRV: the service holds A, CNAME, MX, URL, NS, TXT, AAAA records only\n");
#endif
}

// The owners of a file with relative and absolute $ORIGIN lines, as check reads them and as BIND
// does (named-compilezone writes every name whole).
TEST(ZoneOrigins, AreReadAsBindReadsThem) {
#ifdef _WIN32
    GTEST_SKIP() << "no named-compilezone here";
#else
    ScratchFolder folder;
    const std::string file = (folder.path() / "origins.zone").string();
    std::ofstream(file)
        << "$ORIGIN example.com.\n@ 600 IN SOA ns1 h 1 2 3 4 5\n@ 600 IN NS ns1\nns1 600 IN A 192.0.2.9\n"
           "$ORIGIN www\nx 600 IN A 192.0.2.1\n$ORIGIN sub.example.com.\ny 600 A 192.0.2.2\n"
           "$ORIGIN deeper ; below sub\nz 600 A 192.0.2.3\n$ORIGIN Two.Levels\nw 600 A 192.0.2.4\n";
    const auto [status, compiled] = check(std::string(NAMED_COMPILEZONE) + " -q -i none -o - example.com " + file);
    ASSERT_EQ(status, 0) << compiled;
    std::vector<std::string> bind, ours;
    std::istringstream lines(compiled);
    for (std::string line; std::getline(lines, line);)
        if (line.find(" IN A\t") != std::string::npos) {
            std::string owner = line.substr(0, line.find_first_of(" \t"));
            std::transform(owner.begin(), owner.end(), owner.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            bind.push_back(owner);
        }
    const CliRun read = run_cli({"--format", "json", "check", file}, {});
    ASSERT_EQ(read.status, 0) << read.err;
    for (size_t at = read.out.find("\"host\": \""); at != std::string::npos;
         at = read.out.find("\"host\": \"", at + 1)) {
        const size_t start = at + 9;
        const std::string host = read.out.substr(start, read.out.find('"', start) - start);
        ours.push_back(host + ".example.com.");
    }
    std::sort(bind.begin(), bind.end());
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, bind) << compiled << read.out;
#endif
}

// One case a zone, so that the large one runs beside the others.
INSTANTIATE_TEST_SUITE_P(EveryDemoZoneAndASeededOne, ZoneFiles, ::testing::ValuesIn(zones),
                         [](const ::testing::TestParamInfo<Zone> &info) {
                             std::string name = info.param.origin;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });

} // namespace
} // namespace vexora::test
