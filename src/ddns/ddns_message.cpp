#include "ddns/ddns_message.h"

#include "text/ascii_case.h"
#include "transport/secure_zero.h"
#include "zone/international_name.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstdlib>

namespace vexora::ddns {
namespace {

constexpr size_t header_size = 12;
constexpr size_t tcp_message_limit = 65535;

struct BufferFree {
    void operator()(ldns_buffer *buffer) const { ldns_buffer_free(buffer); }
};

Wire to_wire(ldns_pkt *packet) {
    uint8_t *bytes = nullptr;
    size_t size = 0;
    if (ldns_pkt2wire(&bytes, packet, &size) != LDNS_STATUS_OK || !bytes)
        return {};
    Wire wire(bytes, bytes + size);
    std::free(bytes);
    return wire;
}

uint16_t read16(const uint8_t *at) {
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

void put16(Wire &out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// A header alone, for a message ldns cannot read: its id and opcode echoed.
Wire header_answer(std::span<const uint8_t> wire, int rcode) {
    Wire out(header_size, 0);
    out[0] = wire[0];
    out[1] = wire[1];
    out[2] = static_cast<uint8_t>(0x80 | (wire[2] & 0x78));
    out[3] = static_cast<uint8_t>(rcode & 0x0F);
    return out;
}

// The algorithm as a key names it: "hmac-md5.sig-alg.reg.int" is the protocol's name of hmac-md5.
std::string algorithm_of(const std::string &name) {
    return name == "hmac-md5.sig-alg.reg.int" ? std::string("hmac-md5") : name;
}

Wire plain_answer(ldns_pkt *question, int rcode) {
    Packet answer(ldns_pkt_new());
    ldns_pkt_set_id(answer.get(), ldns_pkt_id(question));
    ldns_pkt_set_qr(answer.get(), true);
    ldns_pkt_set_opcode(answer.get(), ldns_pkt_get_opcode(question));
    ldns_pkt_set_rcode(answer.get(), static_cast<uint8_t>(rcode));
    if (ldns_pkt_get_opcode(question) == LDNS_PACKET_QUERY || ldns_pkt_get_opcode(question) == LDNS_PACKET_UPDATE) {
        const ldns_rr_list *asked = ldns_pkt_question(question);
        if (asked && ldns_rr_list_rr_count(asked) == 1) {
            ldns_rr_list *echo = ldns_rr_list_clone(asked);
            ldns_rr_list_deep_free(ldns_pkt_question(answer.get()));
            ldns_pkt_set_question(answer.get(), echo);
            ldns_pkt_set_qdcount(answer.get(), 1);
        }
    }
    return to_wire(answer.get());
}

void put48(Wire &out, uint64_t value) {
    for (int shift = 40; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// A name in the canonical wire form a MAC covers: lower case, uncompressed.
bool put_canonical_name(Wire &out, const ldns_rdf *name) {
    ldns_rdf *canonical = ldns_rdf_clone(name);
    if (!canonical)
        return false;
    ldns_dname2canonical(canonical);
    const uint8_t *data = ldns_rdf_data(canonical);
    out.insert(out.end(), data, data + ldns_rdf_size(canonical));
    ldns_rdf_deep_free(canonical);
    return true;
}

// The HMAC of data under the key; empty when it cannot be made. ldns signs with no error only, so
// an error answer's MAC is made here.
Wire hmac_of(const DdnsKey &key, const Wire &data) {
    const EVP_MD *digest = key.algorithm == "hmac-md5"      ? EVP_md5()
                           : key.algorithm == "hmac-sha1"   ? EVP_sha1()
                           : key.algorithm == "hmac-sha256" ? EVP_sha256()
                           : key.algorithm == "hmac-sha512" ? EVP_sha512()
                                                            : nullptr;
    ldns_rdf *secret = nullptr;
    if (!digest || ldns_str2rdf_b64(&secret, key.secret.c_str()) != LDNS_STATUS_OK || !secret)
        return {};
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const bool made = HMAC(digest, ldns_rdf_data(secret), static_cast<int>(ldns_rdf_size(secret)), data.data(),
                           data.size(), mac, &size) != nullptr;
    secure_zero(ldns_rdf_data(secret), ldns_rdf_size(secret));
    ldns_rdf_deep_free(secret);
    return made ? Wire(mac, mac + size) : Wire();
}

// The message's answer with a TSIG record of this error. Unsigned for an error of the key or the
// MAC (RFC 8945 5.3.2: the client cannot check a MAC under a key the server does not share);
// signed_by for BADTIME, whose request verified: signed over the request's MAC, the answer and the
// TSIG variables, the request's signing time echoed and the server's own in Other Data, so that the
// client can trust what it says of its clock.
Wire tsig_error_answer(ldns_pkt *question, const std::string &owner, const ldns_rdf *algorithm, uint64_t time_signed,
                       uint16_t error, const DdnsKey *signed_by = nullptr, const Wire &request_mac = {}) {
    Wire out = plain_answer(question, LDNS_RCODE_NOTAUTH);
    if (out.size() < header_size)
        return {};
    ldns_rdf *owner_name = ldns_dname_new_frm_str(owner.c_str());
    if (!owner_name)
        return {};
    Wire other;
    if (error == tsig_badtime)
        put48(other, static_cast<uint64_t>(std::time(nullptr)));
    Wire mac;
    if (signed_by) {
        Wire digested;
        put16(digested, static_cast<uint16_t>(request_mac.size()));
        digested.insert(digested.end(), request_mac.begin(), request_mac.end());
        digested.insert(digested.end(), out.begin(), out.end());
        const bool named = put_canonical_name(digested, owner_name);
        put16(digested, LDNS_RR_CLASS_ANY);
        digested.insert(digested.end(), 4, 0); // TTL
        if (!named || !put_canonical_name(digested, algorithm)) {
            ldns_rdf_deep_free(owner_name);
            return {};
        }
        put48(digested, time_signed);
        put16(digested, longest_fudge);
        put16(digested, error);
        put16(digested, static_cast<uint16_t>(other.size()));
        digested.insert(digested.end(), other.begin(), other.end());
        mac = hmac_of(*signed_by, digested);
        if (mac.empty()) {
            ldns_rdf_deep_free(owner_name);
            return {};
        }
    }
    // The owner and algorithm in wire form, without compression.
    const auto append_name = [&](const ldns_rdf *name) {
        const uint8_t *data = ldns_rdf_data(name);
        out.insert(out.end(), data, data + ldns_rdf_size(name));
    };
    append_name(owner_name);
    ldns_rdf_deep_free(owner_name);
    put16(out, LDNS_RR_TYPE_TSIG);
    put16(out, LDNS_RR_CLASS_ANY);
    out.insert(out.end(), 4, 0); // TTL
    const size_t length_at = out.size();
    put16(out, 0);
    append_name(algorithm);
    put48(out, time_signed);
    put16(out, longest_fudge);
    put16(out, static_cast<uint16_t>(mac.size()));
    out.insert(out.end(), mac.begin(), mac.end());
    put16(out, ldns_pkt_id(question));
    put16(out, error);
    put16(out, static_cast<uint16_t>(other.size()));
    out.insert(out.end(), other.begin(), other.end());
    const size_t rdata = out.size() - length_at - 2;
    out[length_at] = static_cast<uint8_t>(rdata >> 8);
    out[length_at + 1] = static_cast<uint8_t>(rdata);
    out[10] = 0;
    out[11] = 1; // ARCOUNT: the TSIG record alone
    return out;
}

bool has_type(const ldns_rr_list *list, ldns_rr_type type) {
    for (size_t i = 0; list && i < ldns_rr_list_rr_count(list); ++i)
        if (ldns_rr_get_type(ldns_rr_list_rr(list, i)) == type)
            return true;
    return false;
}

// Past a name in wire form at `at`; false when it runs off the message.
bool skip_name(std::span<const uint8_t> wire, size_t &at) {
    while (at < wire.size()) {
        const uint8_t length = wire[at];
        if ((length & 0xC0) == 0xC0) {
            at += 2;
            return at <= wire.size();
        }
        at += 1 + length;
        if (length == 0)
            return at <= wire.size();
    }
    return false;
}

// What the record counts of the header say of the message, read record by record before ldns reads
// it whole. A TSIG record anywhere but last, or more than one: RFC 8945 allows one, last, and ldns takes
// each wherever it stands and loses all but the last. A record whose fields end before or after its
// data length says, or past the message: ldns reads on from where the fields ended, so it would see
// other records than these (a TSIG inside another's data), and it loses what it had read of a record
// cut short. Either is memory a peer could make the server lose with every message.
enum class WireShape { whole, cut_short, tsig_misplaced };

WireShape wire_shape(std::span<const uint8_t> wire) {
    size_t records = 0;
    for (size_t section = 0; section < 4; ++section)
        records += read16(wire.data() + 4 + 2 * section);
    const size_t questions = read16(wire.data() + 4);
    size_t at = header_size;
    for (size_t i = 0; i < records; ++i) {
        const size_t start = at;
        if (!skip_name(wire, at) || at + 4 > wire.size())
            return WireShape::cut_short;
        const uint16_t type = read16(wire.data() + at);
        at += 4;
        if (i >= questions) {
            if (at + 6 > wire.size())
                return WireShape::cut_short;
            at += 4;
            at += 2 + read16(wire.data() + at);
            if (at > wire.size())
                return WireShape::cut_short;
        }
        ldns_rr *record = nullptr;
        size_t read_to = start;
        const ldns_status status = ldns_wire2rr(&record, wire.data(), wire.size(), &read_to,
                                                i < questions ? LDNS_SECTION_QUESTION : LDNS_SECTION_ANSWER);
        ldns_rr_free(record);
        if (status != LDNS_STATUS_OK || read_to != at)
            return WireShape::cut_short;
        if (type == LDNS_RR_TYPE_TSIG && i + 1 != records)
            return WireShape::tsig_misplaced;
    }
    return WireShape::whole;
}

} // namespace

std::string name_text(const ldns_rdf *name) {
    char *text = ldns_rdf2str(name);
    if (!text)
        return {};
    std::string out = zone::normalised_name(text);
    std::free(text);
    return out;
}

Reading read_message(std::span<const uint8_t> wire, const std::vector<DdnsKey> &keys, std::time_t now) {
    Reading reading;
    if (wire.size() < header_size || (wire[2] & 0x80) != 0) {
        reading.reason = wire.size() < header_size ? "shorter than a header" : "an answer, not a question";
        return reading;
    }
    ldns_pkt *parsed = nullptr;
    const WireShape shape = wire_shape(wire);
    if (shape == WireShape::tsig_misplaced) {
        reading.answer = header_answer(wire, LDNS_RCODE_FORMERR);
        reading.reason = "a TSIG record that is not the last one";
        return reading;
    }
    if (shape == WireShape::cut_short || ldns_wire2pkt(&parsed, wire.data(), wire.size()) != LDNS_STATUS_OK ||
        !parsed) {
        reading.answer = header_answer(wire, LDNS_RCODE_FORMERR);
        reading.reason = "not a message ldns can read";
        return reading;
    }
    Packet packet(parsed);
    // From the wire: ldns hands opcodes it has no name for back as values outside its enumeration.
    const int opcode = wire[2] >> 3 & 0x0F;
    if (opcode != LDNS_PACKET_QUERY && opcode != LDNS_PACKET_UPDATE) {
        reading.answer = header_answer(wire, LDNS_RCODE_NOTIMPL);
        reading.reason = "opcode " + std::to_string(opcode);
        return reading;
    }
    if (has_type(ldns_pkt_additional(packet.get()), LDNS_RR_TYPE_SIG)) {
        reading.answer = plain_answer(packet.get(), LDNS_RCODE_REFUSED);
        reading.reason = "signed by SIG(0), which is not taken";
        return reading;
    }
    Message message;
    message.update = opcode == LDNS_PACKET_UPDATE;
    if (const ldns_rr *tsig = ldns_pkt_tsig(packet.get())) {
        if (ldns_rr_rd_count(tsig) < 7) {
            reading.answer = plain_answer(packet.get(), LDNS_RCODE_FORMERR);
            reading.reason = "a TSIG record without its fields";
            return reading;
        }
        char *owner = ldns_rdf2str(ldns_rr_owner(tsig));
        message.key_owner = owner ? owner : "";
        std::free(owner);
        const ldns_rdf *algorithm = ldns_rr_rdf(tsig, 0);
        char *algorithm_name = ldns_rdf2str(algorithm);
        message.tsig_algorithm = algorithm_name ? algorithm_name : "";
        std::free(algorithm_name);
        const ldns_rdf *time = ldns_rr_rdf(tsig, 1);
        const ldns_rdf *mac = ldns_rr_rdf(tsig, 3);
        if (ldns_rdf_size(time) != 6 || ldns_rdf_size(mac) < 2) {
            reading.answer = plain_answer(packet.get(), LDNS_RCODE_FORMERR);
            reading.reason = "a TSIG record of the wrong shape";
            return reading;
        }
        for (size_t i = 0; i < 6; ++i)
            message.time_signed = message.time_signed << 8 | ldns_rdf_data(time)[i];
        message.fudge = std::min<uint32_t>(ldns_rdf2native_int16(ldns_rr_rdf(tsig, 2)), longest_fudge);
        message.mac.assign(ldns_rdf_data(mac) + 2, ldns_rdf_data(mac) + ldns_rdf_size(mac));

        const DdnsKey *key = find_key(keys, message.key_owner);
        const std::string wanted_algorithm = algorithm_of(name_text(algorithm));
        if (!key || key->algorithm != wanted_algorithm) {
            reading.answer =
                tsig_error_answer(packet.get(), message.key_owner, algorithm, message.time_signed, tsig_badkey);
            reading.reason =
                !key ? "signed by an unknown key " + name_text(ldns_rr_owner(tsig))
                     : "key " + key->name + " is " + key->algorithm + ", the message is signed " + wanted_algorithm;
            return reading;
        }
        // The MAC covers the message under the id it was signed with, the TSIG record's Original ID
        // (RFC 8945 4.3.2), which ldns leaves as the header has it: Kea's DHCP-DDNS server numbers its
        // message anew after signing it.
        Wire as_signed(wire.begin(), wire.end());
        const uint16_t original_id = ldns_rdf2native_int16(ldns_rr_rdf(tsig, 4));
        as_signed[0] = static_cast<uint8_t>(original_id >> 8);
        as_signed[1] = static_cast<uint8_t>(original_id);
        const bool verified = ldns_pkt_tsig_verify(packet.get(), as_signed.data(), as_signed.size(),
                                                   message.key_owner.c_str(), key->secret.c_str(), nullptr);
        // ldns leaves the TSIG record's original id in the message it verified, and on some failures
        // the message without its TSIG record, which then belongs to no one.
        ldns_pkt_set_id(packet.get(), read16(wire.data()));
        if (ldns_pkt_tsig(packet.get()) != tsig)
            ldns_pkt_set_tsig(packet.get(), const_cast<ldns_rr *>(tsig));
        if (!verified) {
            reading.answer =
                tsig_error_answer(packet.get(), message.key_owner, algorithm, message.time_signed, tsig_badsig);
            reading.reason = "a MAC that is not key " + key->name + "'s";
            return reading;
        }
        const uint64_t at = static_cast<uint64_t>(now);
        if ((at > message.time_signed ? at - message.time_signed : message.time_signed - at) > message.fudge) {
            reading.answer = tsig_error_answer(packet.get(), message.key_owner, algorithm, message.time_signed,
                                               tsig_badtime, key, message.mac);
            reading.reason = "signed at " + std::to_string(message.time_signed) + ", the time here is " +
                             std::to_string(at) + " (fudge " + std::to_string(message.fudge) + ")";
            return reading;
        }
        message.key = key;
    }
    message.packet = std::move(packet);
    reading.message = std::move(message);
    return reading;
}

Packet answer_for(const Message &message, int rcode) {
    Packet answer(ldns_pkt_new());
    ldns_pkt *question = message.packet.get();
    ldns_pkt_set_id(answer.get(), ldns_pkt_id(question));
    ldns_pkt_set_qr(answer.get(), true);
    ldns_pkt_set_aa(answer.get(), true);
    ldns_pkt_set_rd(answer.get(), ldns_pkt_rd(question));
    ldns_pkt_set_opcode(answer.get(), ldns_pkt_get_opcode(question));
    ldns_pkt_set_rcode(answer.get(), static_cast<uint8_t>(rcode));
    const ldns_rr_list *asked = ldns_pkt_question(question);
    if (asked && ldns_rr_list_rr_count(asked) == 1) {
        ldns_rr_list_deep_free(ldns_pkt_question(answer.get()));
        ldns_pkt_set_question(answer.get(), ldns_rr_list_clone(asked));
        ldns_pkt_set_qdcount(answer.get(), 1);
    }
    if (ldns_pkt_edns(question))
        ldns_pkt_set_edns_udp_size(answer.get(), edns_size);
    return answer;
}

namespace {

// Signs under the message's key with prior as the MAC it follows; false when ldns could not.
bool sign(const Message &message, ldns_pkt *answer, const Wire &prior) {
    if (!message.key)
        return true;
    Wire prior_field;
    put16(prior_field, static_cast<uint16_t>(prior.size()));
    prior_field.insert(prior_field.end(), prior.begin(), prior.end());
    ldns_rdf *prior_mac = ldns_rdf_new_frm_data(LDNS_RDF_TYPE_INT16_DATA, prior_field.size(), prior_field.data());
    const ldns_status status =
        ldns_pkt_tsig_sign(answer, message.key_owner.c_str(), message.key->secret.c_str(),
                           static_cast<uint16_t>(longest_fudge), message.tsig_algorithm.c_str(), prior_mac);
    ldns_rdf_deep_free(prior_mac);
    return status == LDNS_STATUS_OK;
}

Wire mac_of(const ldns_pkt *signed_answer) {
    const ldns_rr *tsig = ldns_pkt_tsig(signed_answer);
    if (!tsig || ldns_rr_rd_count(tsig) < 4 || ldns_rdf_size(ldns_rr_rdf(tsig, 3)) < 2)
        return {};
    const ldns_rdf *mac = ldns_rr_rdf(tsig, 3);
    return Wire(ldns_rdf_data(mac) + 2, ldns_rdf_data(mac) + ldns_rdf_size(mac));
}

} // namespace

Wire finish_answer(const Message &message, ldns_pkt *answer, bool udp) {
    if (!sign(message, answer, message.mac))
        return {};
    Wire wire = to_wire(answer);
    size_t limit = tcp_message_limit;
    if (udp)
        limit = ldns_pkt_edns(message.packet.get())
                    ? std::clamp<size_t>(ldns_pkt_edns_udp_size(message.packet.get()), udp_plain_size, edns_size)
                    : udp_plain_size;
    if (wire.size() <= limit)
        return wire;
    // Cut: the question again over TCP (RFC 7766), no records at all rather than some.
    ldns_rr_list_deep_free(ldns_pkt_answer(answer));
    ldns_pkt_set_answer(answer, ldns_rr_list_new());
    ldns_pkt_set_ancount(answer, 0);
    ldns_rr_list_deep_free(ldns_pkt_authority(answer));
    ldns_pkt_set_authority(answer, ldns_rr_list_new());
    ldns_pkt_set_nscount(answer, 0);
    ldns_pkt_set_tc(answer, true);
    ldns_rr_free(ldns_pkt_tsig(answer));
    ldns_pkt_set_tsig(answer, nullptr);
    if (!sign(message, answer, message.mac))
        return {};
    return to_wire(answer);
}

std::vector<Wire> transfer_answers(const Message &message, const std::vector<ldns_rr *> &records) {
    std::vector<Wire> out;
    Wire prior = message.mac;
    size_t next = 0;
    // Room for the header, the question and the TSIG record.
    constexpr size_t room = tcp_message_limit - 1024;
    do {
        Packet answer = answer_for(message, LDNS_RCODE_NOERROR);
        ldns_pkt_set_edns_udp_size(answer.get(), 0);
        if (!out.empty()) {
            // Only the first message of a transfer repeats the question.
            ldns_rr_list_deep_free(ldns_pkt_question(answer.get()));
            ldns_pkt_set_question(answer.get(), ldns_rr_list_new());
            ldns_pkt_set_qdcount(answer.get(), 0);
        }
        size_t size = 0;
        while (next < records.size()) {
            const size_t record_size = ldns_rr_uncompressed_size(records[next]);
            if (size > 0 && size + record_size > room)
                break;
            ldns_pkt_push_rr(answer.get(), LDNS_SECTION_ANSWER, ldns_rr_clone(records[next]));
            size += record_size;
            ++next;
        }
        if (!sign(message, answer.get(), prior))
            return {};
        prior = mac_of(answer.get());
        out.push_back(to_wire(answer.get()));
        if (out.back().empty())
            return {};
    } while (next < records.size());
    return out;
}

namespace {

std::string cache_key(const Message &message) {
    std::string key = message.key ? message.key->name : std::string();
    key += '\0';
    key.append(message.mac.begin(), message.mac.end());
    return key;
}

} // namespace

void AnswerCache::expire(std::time_t now) {
    for (auto kept = m_answers.begin(); kept != m_answers.end();)
        kept = kept->second.until < static_cast<uint64_t>(now) ? m_answers.erase(kept) : std::next(kept);
}

const Wire *AnswerCache::find(const Message &message, std::time_t now) {
    const auto kept = m_answers.find(cache_key(message));
    if (kept == m_answers.end())
        return nullptr;
    if (kept->second.until < static_cast<uint64_t>(now)) {
        m_answers.erase(kept);
        return nullptr;
    }
    return &kept->second.answer;
}

bool AnswerCache::has_room(std::time_t now) {
    if (m_answers.size() >= m_limit)
        expire(now);
    return m_answers.size() < m_limit;
}

void AnswerCache::store(const Message &message, Wire answer) {
    // Kept past the window's far end, where the time check refuses the message itself.
    m_answers[cache_key(message)] = {std::move(answer), message.time_signed + message.fudge + 1};
}

} // namespace vexora::ddns
