#pragma once
// vexora-ddns against the sandbox, with the shell tools that drive it: the key lines every test
// starts it with, nsupdate, dig, and what the service serves and was asked to write.

#include "ddns_process.h"
#include "sandbox_fixture.h"

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace vexora::test {

inline constexpr const char *zone = "vexora-demo.com";
inline constexpr const char *secret = "c2VjcmV0LWZvci10aGUtdGVzdHMtb2YtdGhlLWtleXM=";

inline std::string key_lines() {
    std::string lines;
    for (const char *algorithm : {"hmac-sha256", "hmac-sha512", "hmac-sha1", "hmac-md5"})
        lines += std::string(algorithm) + ".key " + algorithm + " " + secret + " zone=* transfer\n";
    lines +=
        std::string("acme.key hmac-sha256 ") + secret + " zone=" + zone + " first-label=_acme-challenge type=TXT\n";
    return lines;
}

class DdnsToolsTest : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        if (!have_tool("nsupdate") || !have_tool("dig"))
            GTEST_SKIP() << "nsupdate or dig is absent (Debian's bind9-dnsutils)";
        ddns = std::make_unique<DdnsProcess>(key_lines(), sandbox->base_url(), sandbox->account(), sandbox->password());
        folder_for_scripts = std::make_unique<ScratchFolder>();
    }
    void TearDown() override {
        ddns.reset();
        SandboxTest::TearDown();
    }

    // nsupdate with these lines after its server and zone lines, signed by the key (none: unsigned);
    // its exit status and what it said.
    ToolRun nsupdate(const std::string &lines, const std::string &key = "hmac-sha256", const std::string &flags = "") {
        const std::string script = (folder_for_scripts->path() / "script").string();
        std::ofstream(script) << "server 127.0.0.1 " << ddns->port() << "\nzone " << zone << "\n"
                              << lines << "\nsend\n";
        const std::string signing = key.empty() ? "" : " -y " + key + ":" + key + ".key:" + secret;
        return run_tool("nsupdate -t 10 " + flags + signing + " " + script);
    }

    std::string dig(const std::string &question) {
        return run_tool("dig +norec +tries=1 +time=5 -p " + std::to_string(ddns->port()) + " @127.0.0.1 " + question)
            .output;
    }

    // The served records of a host, "TYPE VALUE TTL" each, sorted; and their ids by value.
    std::multiset<std::string> served(const std::string &host, std::map<std::string, std::string> *ids = nullptr) {
        const RowTable rows = listed_records(domain_id());
        std::multiset<std::string> out;
        for (int r = 0; r < rows.row_count(); ++r)
            if (rows.cell(r, record_host) == host && rows.cell(r, record_status) == "正常") {
                out.insert(rows.cell(r, record_type) + " " + rows.cell(r, record_value) + " " +
                           rows.cell(r, record_ttl));
                if (ids)
                    (*ids)[rows.cell(r, record_value)] = rows.cell(r, record_id);
            }
        return out;
    }

    std::string domain_id() { return id_where(listed_domains(), 1, zone); }

    // Requests that change records, in the sandbox's log so far.
    static int writes() {
        const std::string log = sandbox->log();
        int count = 0;
        for (const char *method : {"/Record.Create ", "/Record.Modify ", "/Record.Remove ", "/Record.Status "})
            for (size_t at = log.find(method); at != std::string::npos; at = log.find(method, at + 1))
                ++count;
        return count;
    }

    std::unique_ptr<DdnsProcess> ddns;
    std::unique_ptr<ScratchFolder> folder_for_scripts;
};

} // namespace vexora::test
