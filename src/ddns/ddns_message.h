#pragma once
// The protocol's messages read through ldns, with what ldns leaves to its caller: the TSIG key bound
// to its algorithm, the signing time checked against the fudge, and the answers to signed updates
// kept for the fudge window, so that a resent message gets its first answer again.

#include "ddns/ddns_keys.h"

#include <ldns/ldns.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vexora::ddns {

struct PacketFree {
    void operator()(ldns_pkt *packet) const { ldns_pkt_free(packet); }
};
using Packet = std::unique_ptr<ldns_pkt, PacketFree>;

using Wire = std::vector<uint8_t>;

// TSIG's own errors (RFC 8945), carried in the TSIG record of a NOTAUTH answer.
inline constexpr uint16_t tsig_badsig = 16, tsig_badkey = 17, tsig_badtime = 18;
// The longest fudge taken, whatever a message asks: the window a signed message may be replayed in,
// and so how long its answer is kept.
inline constexpr uint32_t longest_fudge = 300;
// UDP answers beyond this are cut (TC) unless the question offered more by EDNS, up to edns_size.
inline constexpr size_t udp_plain_size = 512, edns_size = 1232;

struct Message {
    Packet packet;
    bool update = false;          // opcode UPDATE, else QUERY
    const DdnsKey *key = nullptr; // the key it was signed with and verified under; none: unsigned
    std::string key_owner;        // the TSIG record's owner as the message wrote it
    std::string tsig_algorithm;   // the algorithm's name as the message wrote it
    Wire mac;
    uint64_t time_signed = 0;
    uint32_t fudge = 0; // as taken: at most longest_fudge
};

struct Reading {
    std::optional<Message> message; // read, and verified when signed
    // Otherwise the answer to send, empty for none (an answer, or too short to have an id).
    Wire answer;
    std::string reason; // for the log
};

// Reads one message: a QUERY or an UPDATE, signed by a key of keys (BADKEY, BADSIG, BADTIME
// otherwise, in the order RFC 8945 checks them) or unsigned; whatever else gets its rcode.
Reading read_message(std::span<const uint8_t> wire, const std::vector<DdnsKey> &keys, std::time_t now);

// An answer to message with rcode: the question (the zone section of an update) echoed, AA set.
Packet answer_for(const Message &message, int rcode);

// The answer's wire form, signed under the message's key when it was signed; for UDP cut to the
// size the question allows (TC set, no records). Empty when ldns could not write it.
Wire finish_answer(const Message &message, ldns_pkt *answer, bool udp);

// The answers of a TCP zone transfer: the records in messages of at most 64 KiB, each signed in turn
// (the first with the question's MAC, each next with the one before's).
std::vector<Wire> transfer_answers(const Message &message, const std::vector<ldns_rr *> &records);

// Answers to signed updates by key and MAC, each for its message's fudge window.
class AnswerCache {
public:
    explicit AnswerCache(size_t limit = 10000) : m_limit(limit) {}
    const Wire *find(const Message &message, std::time_t now);
    // False when the cache is full of answers still in their window: the update must not be carried
    // out, as a resend of it could no longer be told apart.
    bool has_room(std::time_t now);
    void store(const Message &message, Wire answer);
    size_t size() const { return m_answers.size(); }

private:
    struct Kept {
        Wire answer;
        uint64_t until;
    };
    void expire(std::time_t now);
    size_t m_limit;
    std::map<std::string, Kept> m_answers;
};

// The name of an ldns name or record owner: lower case, without the final dot.
std::string name_text(const ldns_rdf *name);

} // namespace vexora::ddns
