// The sandbox's name server reading what a peer sends, over the demo zones: whatever the bytes,
// a reply is a well-formed DNS message for the same id, within the transport's size, and answers
// no more questions than it was asked; a reply to a reply is never sent.
#include "demo_zones.h"
#include "dns_answer.h"

#include <ldns/ldns.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

void check(bool holds) {
    if (!holds)
        std::abort();
}

vexora::sandbox::Service &demo_service() {
    static vexora::sandbox::Service *const service = [] {
        auto *seeded = new vexora::sandbox::Service;
        const vexora::sandbox::SandboxOptions options;
        vexora::sandbox::seed_accounts(*seeded, options);
        vexora::sandbox::seed_demo_zones(*seeded, options);
        return seeded;
    }();
    return *service;
}

void check_reply(std::string_view query, const std::optional<std::string> &reply, std::size_t limit) {
    if (!reply)
        return;
    check(query.size() >= 12 && !(static_cast<unsigned char>(query[2]) & 0x80));
    check(reply->size() >= 12 && reply->size() <= limit);
    check(reply->substr(0, 2) == query.substr(0, 2));
    check(static_cast<unsigned char>((*reply)[2]) & 0x80);
    ldns_pkt *packet = nullptr;
    check(ldns_wire2pkt(&packet, reinterpret_cast<const std::uint8_t *>(reply->data()), reply->size()) ==
          LDNS_STATUS_OK);
    check(ldns_pkt_qdcount(packet) <= 1);
    ldns_pkt_free(packet);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace vexora::sandbox;
    static DnsAnswerer answerer(demo_service());
    const std::string_view query(reinterpret_cast<const char *>(data), size);
    check_reply(query, answerer.answer(query, DnsTransport::udp), max_udp_reply);
    check_reply(query, answerer.answer(query, DnsTransport::tcp), 65535);
    return 0;
}
