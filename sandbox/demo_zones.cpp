/*
 * Fills a service with fixed accounts, domains and records through its ordinary add calls. Each
 * domain is added before its records, because the id it returns is what the records are added
 * under. The generated large zone comes last and depends on an option, while the other zones are
 * the same at each start apart from the demo account's name.
 */
#include "demo_zones.h"

namespace vexora::sandbox {
namespace {

// Adds two name servers and then count generated records, so the zone ends with count + 2.
// Everything is worked out from the index, so the same count gives the same zone again.
void seed_large_zone(Service &service, const std::string &owner, long count) {
    const std::uint64_t id = service.add_domain("large-zone.example", owner);
    // Every zone of the service carries its name servers at @, or no name server would load it.
    service.add_record(id, {"@", "NS", "默认", "ns1.vexora.example.", "0", "86400"});
    service.add_record(id, {"@", "NS", "默认", "ns2.vexora.example.", "0", "86400"});
    static const char *const lines[] = {"默认", "电信", "联通", "移动"};
    for (long i = 0; i < count; ++i) {
        const std::string host = "host" + std::to_string(i);
        const std::string line = lines[i % 4];
        // Indexes ending in 9 become TXT records, one in ten. They never meet the i % 50 == 7 case
        // below, whose indexes end in 7.
        if (i % 10 == 9)
            service.add_record(id, {host, "TXT", line, "generated record " + std::to_string(i), "0", "600"});
        else
            service.add_record(id,
                               {host, "A", line,
                                "10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." +
                                    std::to_string(i % 256),
                                "0", "600"},
                               i % 50 != 7);
    }
}

} // namespace

// The two names added here are the ones seed_demo_zones gives as owners, so a change of either
// must reach both functions.
void seed_accounts(Service &service, const SandboxOptions &options) {
    service.add_account(options.account, options.password);
    service.add_account(other_account, options.other_password);
}

void seed_demo_zones(Service &service, const SandboxOptions &options) {
    const std::string &demo = options.account;

    const std::uint64_t shop = service.add_domain("vexora-demo.com", demo);
    for (const RecordInput &record : std::initializer_list<RecordInput>{
             {"@", "NS", "默认", "ns1.vexora.example.", "0", "86400"},
             {"@", "NS", "默认", "ns2.vexora.example.", "0", "86400"},
             {"@", "A", "默认", "203.0.113.10", "0", "600"},
             {"@", "A", "电信", "198.51.100.7", "0", "600"},
             {"@", "A", "联通", "198.51.100.8", "0", "600"},
             {"@", "MX", "默认", "mx1.vexora-demo.com.", "5", "3600"},
             {"@", "MX", "默认", "mx2.vexora-demo.com.", "10", "3600"},
             {"@", "TXT", "默认", "v=spf1 ip4:203.0.113.0/24 include:_spf.vexora.example ~all", "0", "3600"},
             {"www", "CNAME", "默认", "vexora-demo.com.", "0", "600"},
             {"mx1", "A", "默认", "203.0.113.25", "0", "600"},
             {"mx2", "A", "默认", "203.0.113.26", "0", "600"},
             {"ipv6", "AAAA", "默认", "2001:db8:85a3::8a2e:370:7334", "0", "600"},
             {"_acme-challenge.www", "TXT", "默认", "Ht3dQ8kP2xLmN7vR9sT1wY4zB6cE0fG5hJ", "0", "120"},
             {"go", "URL", "默认", "https://www.vexora-demo.com/landing", "0", "600"},
         })
        service.add_record(shop, record);
    service.add_record(shop, {"old", "A", "默认", "192.0.2.44", "0", "600"}, false, "retired web server");

    const std::uint64_t chinese = service.add_domain("示例商店.中国", demo);
    for (const RecordInput &record : std::initializer_list<RecordInput>{
             {"@", "NS", "默认", "ns1.vexora.example.", "0", "86400"},
             {"@", "NS", "默认", "ns2.vexora.example.", "0", "86400"},
             {"@", "A", "默认", "203.0.113.80", "0", "600"},
             {"www", "A", "移动", "198.51.100.80", "0", "600"},
             {"www", "A", "国外", "192.0.2.80", "0", "600"},
             {"@", "TXT", "默认", "欢迎 光临 示例商店", "0", "600"},
         })
        service.add_record(chinese, record);

    // The DNS side serves only domains whose status is "enable", so queries for this zone are
    // refused although it has records.
    const std::uint64_t paused = service.add_domain("vexora-lab.cn", demo, "pause");
    service.add_record(paused, {"@", "NS", "默认", "ns1.vexora.example.", "0", "86400"});
    service.add_record(paused, {"@", "NS", "默认", "ns2.vexora.example.", "0", "86400"});
    service.add_record(paused, {"test", "A", "教育网", "192.0.2.10", "0", "600"});

    const std::uint64_t other = service.add_domain("other-owner.example", other_account);
    service.add_record(other, {"@", "NS", "默认", "ns1.vexora.example.", "0", "86400"});
    service.add_record(other, {"@", "A", "默认", "192.0.2.200", "0", "600"});

    // Zero still creates the large zone, with its two name servers alone; a negative number leaves
    // it out.
    if (options.seed_records >= 0)
        seed_large_zone(service, demo, options.seed_records);
}

} // namespace vexora::sandbox
