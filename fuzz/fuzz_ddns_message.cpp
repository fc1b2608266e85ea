// vexora-ddns reading what a peer sends: whatever the bytes, an answer is a well-formed message for
// the same id with the reply bit set, an answer is never answered, and a message only verifies
// under a key of the file with that key's own algorithm.
#include "ddns/ddns_message.h"

#include <ldns/ldns.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace {

void check(bool holds) {
    if (!holds)
        std::abort();
}

const std::vector<vexora::ddns::DdnsKey> &keys() {
    static const std::vector<vexora::ddns::DdnsKey> file =
        vexora::ddns::parse_key_file("k.example hmac-sha256 c2VjcmV0LWZvci10aGUtZnV6emVy zone=*\n"
                                     "m.example hmac-md5 c2VjcmV0LWZvci10aGUtZnV6emVy zone=* transfer\n",
                                     "keys")
            .keys;
    return file;
}

void check_answer(const uint8_t *data, size_t size, const vexora::ddns::Wire &answer) {
    check(answer.size() >= 12);
    check(answer[0] == data[0] && answer[1] == data[1]);
    check((answer[2] & 0x80) != 0);
    ldns_pkt *read = nullptr;
    check(ldns_wire2pkt(&read, answer.data(), answer.size()) == LDNS_STATUS_OK);
    ldns_pkt_free(read);
    (void)size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::time_t now = 1767225600; // a fixed clock: a signed seed stays in its window
    vexora::ddns::Reading reading = vexora::ddns::read_message({data, size}, keys(), now);
    if (size < 12 || (data[2] & 0x80) != 0) {
        check(reading.answer.empty() && !reading.message);
        return 0;
    }
    if (!reading.message) {
        check(!reading.reason.empty());
        check(reading.answer.empty() || reading.answer.size() >= 12);
        if (!reading.answer.empty())
            check_answer(data, size, reading.answer);
        return 0;
    }
    const vexora::ddns::Message &message = *reading.message;
    if (message.key) {
        const std::string algorithm = message.key->algorithm;
        check(algorithm == "hmac-sha256" || algorithm == "hmac-md5");
    }
    for (const bool udp : {true, false}) {
        vexora::ddns::Packet answer = vexora::ddns::answer_for(message, LDNS_RCODE_NOERROR);
        const vexora::ddns::Wire wire = vexora::ddns::finish_answer(message, answer.get(), udp);
        if (!wire.empty()) {
            check_answer(data, size, wire);
            check(!udp || wire.size() <= vexora::ddns::edns_size);
        }
    }
    return 0;
}
