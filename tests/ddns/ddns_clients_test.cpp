// vexora-ddns driven by programs that keep addresses in DNS: ddclient through nsupdate, Ansible's
// nsupdate module and Kea's DHCP-DDNS server, each as its users configure it. Each test skips,
// saying so, when its program is absent.

#include "ddns_tools_fixture.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace vexora::test {
namespace {

// Ends a program the test started in the background, however the test ends.
struct Stopped {
    // Stays empty when the shell printed no process id, and then nothing is killed.
    std::string pid;
    ~Stopped() {
        if (!pid.empty())
            run_tool("kill " + pid);
    }
};

// nsupdate's key file (-k), as --new-key prints it.
std::string bind_key_file(const std::string &name, const std::string &algorithm) {
    // The key name must be the one the server knows, since TSIG identifies the key by name and
    // algorithm as well as by its secret.
    return "key \"" + name + "\" {\n\talgorithm " + algorithm + ";\n\tsecret \"" + secret + "\";\n};\n";
}

// Runs ddclient twice with different addresses against the fixture's server, and checks what is
// served, how many update messages the log shows and how many writes they caused.
TEST_F(DdnsToolsTest, DdclientSetsEveryHostOfTheZoneInOneMessage) {
    if (!have_tool("ddclient"))
        GTEST_SKIP() << "ddclient is absent (Debian's ddclient)";
    const std::filesystem::path folder = folder_for_scripts->path();
    std::ofstream(folder / "key.conf") << bind_key_file("hmac-sha256.key", "hmac-sha256");
    const auto ddclient = [&](const std::string &address) {
        const std::filesystem::path conf = folder / "ddclient.conf";
        // With the nsupdate protocol, ddclient takes login as the path of the nsupdate program and
        // password as the path of the key file, not as credentials. The last line lists both
        // hosts, which is what lets them share one message.
        std::ofstream(conf) << "daemon=0\nssl=no\nuse=ip, ip=" << address
                            << "\nprotocol=nsupdate\nserver=127.0.0.1:" << ddns->port()
                            << "\nlogin=/usr/bin/nsupdate\npassword=" << (folder / "key.conf").string()
                            << "\nzone=" << zone << "\nttl=600\n"
                            << "home." << zone << ",office." << zone << "\n";
        // ddclient expects its configuration to be accessible to its owner only. The temporary
        // stream above has already closed, so the file exists with its full text by now.
        std::filesystem::permissions(conf, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        // The cache file outlives the first run, so -force makes ddclient send an update whatever
        // the cache says.
        return run_tool("ddclient -foreground -daemon=0 -force -verbose -noquiet -file " + conf.string() + " -cache " +
                        (folder / "ddclient.cache").string());
    };
    // Counts over the whole log so far, not per run, so a count of 1 is meaningful only after the
    // first run.
    const auto updates = [&] {
        const std::string log = ddns->log();
        int count = 0;
        for (size_t at = log.find("update by key"); at != std::string::npos; at = log.find("update by key", at + 1))
            ++count;
        return count;
    };

    const ToolRun first = ddclient("192.0.2.50");
    EXPECT_NE(first.output.find("SUCCESS"), std::string::npos) << first.output << ddns->log();
    EXPECT_EQ(served("home"), (std::multiset<std::string>{"A 192.0.2.50 600"}));
    EXPECT_EQ(served("office"), (std::multiset<std::string>{"A 192.0.2.50 600"}));
    EXPECT_EQ(updates(), 1) << ddns->log(); // both hosts in one message

    // A new address: each host's A RRset deleted and added again, the record kept as a change of value.
    std::map<std::string, std::string> ids_before, ids_after;
    // The map is filled with record ids keyed by the record's value, here the address, so that the
    // ids can be compared across the change.
    served("home", &ids_before);
    const int before = writes();
    const ToolRun second = ddclient("192.0.2.51");
    EXPECT_NE(second.output.find("SUCCESS"), std::string::npos) << second.output << ddns->log();
    EXPECT_EQ(served("home", &ids_after), (std::multiset<std::string>{"A 192.0.2.51 600"}));
    EXPECT_EQ(served("office"), (std::multiset<std::string>{"A 192.0.2.51 600"}));
    // The new address carries the old record's id, which shows that the delete and add were merged
    // into one modification.
    EXPECT_EQ(ids_after["192.0.2.51"], ids_before["192.0.2.50"]);
    // One write for each of the two hosts; carrying out every delete and add separately would take
    // more.
    EXPECT_EQ(writes(), before + 2);
}

// Runs the module through a list of steps that build on each other: each starts from the records
// the one before it left, so their order matters.
TEST_F(DdnsToolsTest, AnsiblesNsupdateModuleProbesSetsChangesTheTtlAndRemoves) {
    if (!have_tool("ansible"))
        GTEST_SKIP() << "ansible is absent (Debian's ansible-core and ansible)";
    const std::filesystem::path folder = folder_for_scripts->path();
    // The module's arguments as JSON; its one-line result ("CHANGED", "SUCCESS" or "FAILED").
    const auto module = [&](const std::string &arguments) {
        // The arguments go through a file that the shell expands inside double quotes, so the
        // JSON's own quotes and spaces reach Ansible as one argument.
        std::ofstream(folder / "arguments.json") << "{\"server\": \"127.0.0.1\", \"port\": " << ddns->port()
                                                 << ", \"key_name\": \"hmac-sha256.key\", \"key_secret\": \"" << secret
                                                 << "\", \"key_algorithm\": \"hmac-sha256\", " << arguments << "}";
        // HOME is the scratch folder, which keeps Ansible's per-user files out of the real home.
        // The comma in "-i localhost," makes it a list of hosts instead of the name of an
        // inventory file, and -o puts the result on one line.
        return run_tool("HOME=" + folder.string() +
                        " ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3 ANSIBLE_LOCALHOST_WARNING=false "
                        "ANSIBLE_INVENTORY_UNPARSED_WARNING=false ansible localhost -o -c local -i localhost, "
                        "-m community.general.nsupdate -a \"$(cat " +
                        (folder / "arguments.json").string() + ")\"");
    };
    const std::string record = "\"zone\": \"" + std::string(zone) + "\", \"record\": \"ansible\", ";
    // The field after holds what the name "ansible" serves once the step has run, so the TXT step,
    // which writes to another name, expects the A records unchanged.
    struct Step {
        std::string arguments;
        std::string result; // Ansible's word
        std::multiset<std::string> after;
    };
    const std::multiset<std::string> both = {"A 192.0.2.60 600", "A 192.0.2.61 600"};
    const std::vector<Step> steps = {
        {record + "\"type\": \"A\", \"ttl\": 600, \"value\": [\"192.0.2.60\", \"192.0.2.61\"]", "CHANGED", both},
        // Its probe (prerequisites alone) finds the records as they are: nothing to do.
        {record + "\"type\": \"A\", \"ttl\": 600, \"value\": [\"192.0.2.61\", \"192.0.2.60\"]", "SUCCESS", both},
        // A TTL alone: the RRset deleted and every value added again, which keeps the records.
        {record + "\"type\": \"A\", \"ttl\": 300, \"value\": [\"192.0.2.60\", \"192.0.2.61\"]",
         "CHANGED",
         {"A 192.0.2.60 300", "A 192.0.2.61 300"}},
        // The zone found by asking for the SOA, as the module does without one.
        {"\"record\": \"ansible-txt." + std::string(zone) + ".\", \"type\": \"TXT\", \"ttl\": 600, \"value\": \"v=1\"",
         "CHANGED",
         {"A 192.0.2.60 300", "A 192.0.2.61 300"}},
        {record + "\"type\": \"A\", \"state\": \"absent\"", "CHANGED", {}},
    };
    std::map<std::string, std::string> ids_before;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step &step = steps[i];
        const int before = writes();
        std::map<std::string, std::string> ids;
        const ToolRun run = module(step.arguments);
        // Ansible's one-line form is "localhost | CHANGED => ...", so the leading bar ties the
        // match to the status word rather than to text elsewhere in the output.
        EXPECT_NE(run.output.find("| " + step.result), std::string::npos) << step.arguments << "\n"
                                                                          << run.output << ddns->log();
        EXPECT_EQ(served("ansible", &ids), step.after) << step.arguments;
        // SUCCESS means that the module changed nothing, so the write count must not have moved
        // either.
        if (step.result == "SUCCESS") {
            EXPECT_EQ(writes(), before) << step.arguments;
        }
        // These indexes refer to positions in steps: 1 is the repeated request, whose ids serve as
        // the baseline, and 2 is the TTL change compared with it. A step inserted before them
        // shifts both.
        if (i == 1)
            ids_before = ids;
        if (i == 2) {
            EXPECT_EQ(ids, ids_before); // a TTL change modifies, it does not remove and create
        }
    }
    // Removing the A records of "ansible" in the last step must leave the neighbouring name alone.
    EXPECT_EQ(served("ansible-txt"), (std::multiset<std::string>{"TXT v=1 600"}));
}

// Starts Kea's server in the background, sends it two requests over UDP and follows both logs
// until each refusal has shown up, then checks that nothing was written.
TEST_F(DdnsToolsTest, KeasNameChangeRequestsAreRefusedWholeForTheirDhcid) {
    const char *d2 = "/usr/sbin/kea-dhcp-ddns";
    if (!std::filesystem::exists(d2))
        GTEST_SKIP() << "kea-dhcp-ddns is absent (Debian's kea-dhcp-ddns-server)";
    const std::filesystem::path folder = folder_for_scripts->path();
    const int ncr_port = free_loopback_port();
    std::ofstream(folder / "d2.json")
        << "{\"DhcpDdns\": {\"ip-address\": \"127.0.0.1\", \"port\": " << ncr_port
        << ", \"dns-server-timeout\": 5000, \"ncr-protocol\": \"UDP\", \"ncr-format\": \"JSON\","
           " \"tsig-keys\": [{\"name\": \"hmac-sha256.key\", \"algorithm\": \"HMAC-SHA256\", \"secret\": \""
        << secret
        << "\"}],"
           " \"forward-ddns\": {\"ddns-domains\": [{\"name\": \""
        << zone
        << ".\", \"key-name\": \"hmac-sha256.key\", \"dns-servers\": [{\"ip-address\": \"127.0.0.1\", \"port\": "
        << ddns->port()
        << "}]}]},"
           " \"reverse-ddns\": {\"ddns-domains\": []},"
           " \"loggers\": [{\"name\": \"kea-dhcp-ddns\", \"output_options\": [{\"output\": \""
        << (folder / "d2.log").string() << "\"}], \"severity\": \"INFO\"}]}}\n";
    // The PID and lock files go to the scratch folder, so the program needs no access to the
    // system's own. Its output is redirected to d2.out, which leaves the process id from "echo $!"
    // as the first line run_tool captures.
    const std::string start = "KEA_PIDFILE_DIR=" + folder.string() + " KEA_LOCKFILE_DIR=" + folder.string() + " " + d2 +
                              " -c " + (folder / "d2.json").string() + " >" + (folder / "d2.out").string() +
                              " 2>&1 & echo $!";
    const ToolRun started = run_tool(start);
    // Held from here on so that a failed ASSERT, which returns from the test early, still ends the
    // background process.
    const Stopped d2_process{started.output.substr(0, started.output.find('\n'))};
    // A file that does not exist yet reads as an empty string, so polling a log before it is
    // created simply finds nothing.
    const auto read = [](const std::filesystem::path &path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Polls up to 150 times at 100 ms, about 15 s of waiting, then tests the condition once more
    // for the result.
    const auto wait_for = [&](const std::function<bool()> &done) {
        for (int i = 0; i < 150 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return done();
    };
    // UDP does not resend, so a request sent before the server listens would be lost.
    ASSERT_TRUE(wait_for([&] { return read(folder / "d2.log").find("DHCP_DDNS_STARTED") != std::string::npos; }))
        << read(folder / "d2.out") << read(folder / "d2.log");

    const int before = writes();
    // As kea-dhcp4 sends them: JSON after its length in two bytes, one request a datagram; with and
    // without conflict resolution, each adding a DHCID beside the address.
    for (const char *resolution : {"true", "false"}) {
        // Gives "lease-a" for "true" and "lease-b" for "false", so each request can be told apart
        // in the logs.
        const std::string host = std::string("lease-") + (resolution[0] == 't' ? "a" : "b") + "." + zone + ".";
        const std::string request =
            std::string("{\"change-type\": 0, \"forward-change\": true, \"reverse-change\": false, \"fqdn\": \"") +
            host +
            "\", \"ip-address\": \"192.0.2.70\", \"dhcid\": "
            "\"000101C7AA8E9D5B1E4D3C3D6F3F2A1B1D3C2B1A0F0E0D0C0B0A09080706050403\", \"lease-expires-on\": "
            "\"20300101000000\", \"lease-length\": 3600, \"use-conflict-resolution\": " +
            resolution + "}";
        // The file spares the JSON another layer of shell and Python quoting; the script reads it
        // back as bytes.
        std::ofstream(folder / "ncr.json") << request;
        const ToolRun sent =
            run_tool("/usr/bin/python3 -c \"import socket, struct, sys; data = open(sys.argv[1], \\\"rb\\\").read(); "
                     "socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(struct.pack(\\\"!H\\\", "
                     "len(data)) + data, (\\\"127.0.0.1\\\", int(sys.argv[2])))\" " +
                     (folder / "ncr.json").string() + " " + std::to_string(ncr_port));
        ASSERT_EQ(sent.status, 0) << sent.output;
        // The server's log writes names without the final dot that the request carries, so it is
        // dropped for the search.
        const std::string name = host.substr(0, host.size() - 1);
        EXPECT_TRUE(wait_for([&] { return ddns->log().find(name + " DHCID") != std::string::npos; }))
            << read(folder / "d2.log") << ddns->log();
    }
    // Kea's word for an answer of REFUSED, once for each request.
    EXPECT_TRUE(wait_for([&] {
        // Kea logs the answer after the server has logged the refusal, so this count is polled as
        // well.
        const std::string log = read(folder / "d2.log");
        size_t rejected = 0;
        for (size_t at = log.find("with an RCODE: 5"); at != std::string::npos;
             at = log.find("with an RCODE: 5", at + 1))
            ++rejected;
        return rejected >= 2;
    })) << read(folder / "d2.log");
    const std::string log = ddns->log();
    EXPECT_NE(log.find("the service holds A, AAAA, CNAME, MX, NS and TXT records only"), std::string::npos) << log;
    // The A record in each request is of a type the service holds, yet it is not written either:
    // one unsupported record refuses the whole message.
    EXPECT_EQ(writes(), before);
    EXPECT_TRUE(served("lease-a").empty());
    EXPECT_TRUE(served("lease-b").empty());
}

} // namespace
} // namespace vexora::test
