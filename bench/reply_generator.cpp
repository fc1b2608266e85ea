#include "reply_generator.h"

#include <map>

namespace vexora::bench {
namespace {

const char head[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vexora>\n"
                    "    <status>\n"
                    "        <code>1</code>\n"
                    "        <message>Action completed successful</message>\n"
                    "        <created_at>2026-01-05 10:00:00</created_at>\n"
                    "    </status>\n";

} // namespace

std::string record_list_reply(size_t records) {
    static const char *const lines[] = {"默认", "电信", "联通", "移动"};
    static const char *const types[] = {"A", "CNAME", "MX", "TXT"};
    std::string reply = head;
    reply.reserve(reply.size() + records * 330 + 64);
    reply += "    <domain>\n        <id>1001</id>\n        <name>example.cn</name>\n    </domain>\n    <records>\n";
    for (size_t i = 0; i < records; ++i) {
        const std::string id = std::to_string(20'000'000 + i);
        const size_t kind = i % 4;
        std::string value;
        if (kind == 0)
            value = "192.0." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
        else if (kind == 3)
            value = "v=spf1 include:spf" + std::to_string(i) + ".example.cn ~all";
        else
            value = "host" + std::to_string(i) + ".example.cn.";
        reply += "        <item>\n            <id>" + id + "</id>\n            <name>host" + std::to_string(i) +
                 "</name>\n            <line><![CDATA[" + lines[i % 4] + "]]></line>\n            <type>" +
                 types[kind] + "</type>\n            <ttl>600</ttl>\n            <value><![CDATA[" + value +
                 "]]></value>\n            <mx>" + (kind == 2 ? "10" : "0") + "</mx>\n            <enabled>" +
                 (i % 4 == 3 ? "0" : "1") +
                 "</enabled>\n            <updated_on>2026-01-05 10:00:00</updated_on>\n        </item>\n";
    }
    reply += "    </records>\n</vexora>\n";
    return reply;
}

std::string domain_list_reply(size_t domains) {
    std::string reply = head;
    reply.reserve(reply.size() + domains * 300 + 64);
    reply += "    <info>\n        <domain_total>" + std::to_string(domains) +
             "</domain_total>\n    </info>\n"
             "    <domains>\n";
    for (size_t i = 0; i < domains; ++i) {
        reply += "        <item>\n            <id>" + std::to_string(1'000'000 + i) +
                 "</id>\n            <name>domain" + std::to_string(i) +
                 ".example.cn</name>\n            <grade>free</grade>\n            <status>" +
                 (i % 3 == 2 ? "pause" : "enable") +
                 "</status>\n            <ext_status></ext_status>\n            <records>" + std::to_string(i % 50) +
                 "</records>\n            <group_id>" + std::to_string(i % 3 + 1) +
                 "</group_id>\n            <created_on>2026-01-05 10:00:00</created_on>\n        </item>\n";
    }
    reply += "    </domains>\n</vexora>\n";
    return reply;
}

const std::string &cached_record_list_reply(size_t records) {
    static std::map<size_t, std::string> replies;
    std::string &reply = replies[records];
    if (reply.empty())
        reply = record_list_reply(records);
    return reply;
}

const std::string &cached_domain_list_reply(size_t domains) {
    static std::map<size_t, std::string> replies;
    std::string &reply = replies[domains];
    if (reply.empty())
        reply = domain_list_reply(domains);
    return reply;
}

} // namespace vexora::bench
