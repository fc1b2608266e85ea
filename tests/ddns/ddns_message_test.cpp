// Messages as the clients send them, made and signed by ldns, read back by vexora-ddns's reader.

#include "ddns/ddns_message.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vexora::ddns {
namespace {

constexpr const char *secret = "c2VjcmV0LWZvci10aGUtdGVzdHMtb2YtdGhlLWtleXM=";

std::vector<DdnsKey> test_keys() {
    return parse_key_file(std::string("update.key hmac-sha256 ") + secret + " zone=example.com\n" +
                              "md5.key hmac-md5 " + secret + " zone=example.com\n",
                          "keys")
        .keys;
}

Wire wire_of(ldns_pkt *packet) {
    uint8_t *bytes = nullptr;
    size_t size = 0;
    EXPECT_EQ(ldns_pkt2wire(&bytes, packet, &size), LDNS_STATUS_OK);
    Wire wire(bytes, bytes + size);
    std::free(bytes);
    return wire;
}

// An update of example.com adding one TXT record, signed as named with the algorithm when given.
Wire update(const char *key_name = nullptr, const char *algorithm = "hmac-sha256.", const char *key_secret = secret,
            uint16_t id = 4242) {
    ldns_rdf *zone = ldns_dname_new_frm_str("example.com.");
    ldns_rr_list *changes = ldns_rr_list_new();
    ldns_rr *rr = nullptr;
    ldns_rr_new_frm_str(&rr, "_acme-challenge.example.com. 120 IN TXT \"token\"", 0, nullptr, nullptr);
    ldns_rr_list_push_rr(changes, rr);
    Packet packet(ldns_update_pkt_new(zone, LDNS_RR_CLASS_IN, nullptr, changes, nullptr));
    ldns_rr_list_deep_free(changes);
    ldns_pkt_set_id(packet.get(), id);
    if (key_name) {
        EXPECT_EQ(ldns_pkt_tsig_sign(packet.get(), key_name, key_secret, 300, algorithm, nullptr), LDNS_STATUS_OK);
    }
    return wire_of(packet.get());
}

Packet read_answer(const Wire &wire) {
    ldns_pkt *packet = nullptr;
    EXPECT_EQ(ldns_wire2pkt(&packet, wire.data(), wire.size()), LDNS_STATUS_OK);
    return Packet(packet);
}

// The TSIG error of an answer, or -1 when it has no TSIG record.
int tsig_error(const ldns_pkt *answer) {
    const ldns_rr *tsig = ldns_pkt_tsig(answer);
    return tsig ? ldns_rdf2native_int16(ldns_rr_rdf(tsig, 5)) : -1;
}

// The time a message was signed, from its TSIG record.
std::time_t signed_at(const Wire &wire) {
    const Packet packet = read_answer(wire);
    const ldns_rdf *time = ldns_rr_rdf(ldns_pkt_tsig(packet.get()), 1);
    std::time_t seconds = 0;
    for (size_t i = 0; i < ldns_rdf_size(time); ++i)
        seconds = seconds << 8 | ldns_rdf_data(time)[i];
    return seconds;
}

TEST(DdnsMessage, SignedMessagesAreVerifiedUnderTheirOwnKeyAndTime) {
    const std::vector<DdnsKey> keys = test_keys();
    struct Case {
        const char *what;
        Wire wire;
        std::time_t after_signing; // when it is read, from its own signing time: the clock moves on under load
        int tsig_error;            // -1: read and verified
    };
    // The header's id changed after signing, as Kea's DHCP-DDNS server sends it; the MAC covers the
    // id in the TSIG record.
    Wire renumbered = update("update.key.");
    renumbered[0] = 0x05;
    renumbered[1] = 0x57;
    const std::vector<Case> cases = {
        {"signed", update("update.key."), 0, -1},
        {"renumbered after signing", renumbered, 0, -1},
        {"hmac-md5 by its protocol name", update("md5.key.", "hmac-md5.sig-alg.reg.int."), 0, -1},
        {"an unknown key", update("other.key."), 0, tsig_badkey},
        // ldns verifies a MAC under whatever algorithm the message names: the key's own is bound here.
        {"another algorithm than the key's", update("update.key.", "hmac-md5.sig-alg.reg.int."), 0, tsig_badkey},
        {"a wrong secret", update("update.key.", "hmac-sha256.", "d3Jvbmctc2VjcmV0"), 0, tsig_badsig},
        {"signed 301 s ago", update("update.key."), 301, tsig_badtime},
        {"signed 301 s ahead", update("update.key."), -301, tsig_badtime},
        {"signed 299 s ago", update("update.key."), 299, -1},
    };
    for (const Case &c : cases) {
        const Reading reading = read_message(c.wire, keys, signed_at(c.wire) + c.after_signing);
        if (c.tsig_error < 0) {
            ASSERT_TRUE(reading.message) << c.what << ": " << reading.reason;
            EXPECT_TRUE(reading.message->update);
            ASSERT_NE(reading.message->key, nullptr);
            EXPECT_EQ(reading.message->fudge, 300u);
            EXPECT_EQ(ldns_pkt_id(reading.message->packet.get()), c.wire[0] << 8 | c.wire[1]) << c.what;
            continue;
        }
        EXPECT_FALSE(reading.message) << c.what;
        const Packet answer = read_answer(reading.answer);
        EXPECT_EQ(ldns_pkt_get_rcode(answer.get()), LDNS_RCODE_NOTAUTH) << c.what;
        EXPECT_EQ(ldns_pkt_id(answer.get()), 4242) << c.what;
        EXPECT_EQ(tsig_error(answer.get()), c.tsig_error) << c.what;
        EXPECT_NE(reading.reason, "") << c.what;
        // Only a BADTIME answer is signed: its request verified, so the client can check what it says
        // of the time (the server's in Other Data, the request's own signing time echoed).
        const Packet asked = read_answer(c.wire);
        const ldns_rr *tsig = ldns_pkt_tsig(answer.get());
        ASSERT_NE(tsig, nullptr) << c.what;
        EXPECT_EQ(ldns_pkt_tsig_verify(answer.get(), reading.answer.data(), reading.answer.size(), "update.key.",
                                       secret, ldns_rr_rdf(ldns_pkt_tsig(asked.get()), 3)),
                  c.tsig_error == tsig_badtime)
            << c.what;
        EXPECT_EQ(ldns_rdf_size(ldns_rr_rdf(tsig, 6)), c.tsig_error == tsig_badtime ? 8u : 2u) << c.what;
        EXPECT_EQ(signed_at(reading.answer), signed_at(c.wire)) << c.what;
    }
    const Reading unsigned_update = read_message(update(), keys, std::time(nullptr));
    ASSERT_TRUE(unsigned_update.message);
    EXPECT_EQ(unsigned_update.message->key, nullptr);
}

TEST(DdnsMessage, WhatIsNoQuestionGetsItsRcodeOrNoAnswer) {
    const std::vector<DdnsKey> keys = test_keys();
    const std::time_t now = std::time(nullptr);
    Wire signed_update = update("update.key.");
    // Too short to have an id, or an answer itself: nothing is sent back.
    EXPECT_TRUE(read_message(Wire(11, 0), keys, now).answer.empty());
    Wire answer_bit = signed_update;
    answer_bit[2] |= 0x80;
    EXPECT_TRUE(read_message(answer_bit, keys, now).answer.empty());

    Wire cut = signed_update;
    cut.resize(cut.size() - 5);
    Wire notify = update();
    notify[2] = static_cast<uint8_t>((notify[2] & 0x87) | (4 << 3));
    // A second TSIG record after the first: ldns would keep the last and lose the other.
    const Wire plain = update();
    Wire two_tsigs = signed_update;
    two_tsigs.insert(two_tsigs.end(), signed_update.begin() + static_cast<std::ptrdiff_t>(plain.size()),
                     signed_update.end());
    two_tsigs[11] = 2;
    // A record whose data runs past the message's end, more records said to follow: ldns refuses
    // it, losing what it had read of that record, so it must never see it.
    Wire runs_past = update();
    for (const uint8_t byte : {0xC0, 0x0C, 0xFF, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0x6F, 0x6E, 1, 2, 3, 4})
        runs_past.push_back(byte);
    runs_past[9] = static_cast<uint8_t>(runs_past[9] + 1);
    runs_past[10] = 0x08;
    Wire opcode_unnamed = update();
    opcode_unnamed[2] = static_cast<uint8_t>((opcode_unnamed[2] & 0x87) | (9 << 3));
    struct Case {
        const char *what;
        Wire wire;
        int rcode;
    };
    for (const Case &c : std::vector<Case>{{"a message cut short", cut, LDNS_RCODE_FORMERR},
                                           {"two TSIG records", two_tsigs, LDNS_RCODE_FORMERR},
                                           {"a record past the end", runs_past, LDNS_RCODE_FORMERR},
                                           {"NOTIFY", notify, LDNS_RCODE_NOTIMPL},
                                           {"an opcode without a name", opcode_unnamed, LDNS_RCODE_NOTIMPL}}) {
        const Reading reading = read_message(c.wire, keys, now);
        EXPECT_FALSE(reading.message) << c.what;
        ASSERT_GE(reading.answer.size(), 12u) << c.what;
        EXPECT_EQ(reading.answer[0] << 8 | reading.answer[1], 4242) << c.what;
        EXPECT_EQ(reading.answer[3] & 0x0F, c.rcode) << c.what;
        EXPECT_NE(reading.answer[2] & 0x80, 0) << c.what;
    }
}

TEST(DdnsMessage, TheAnswerIsSignedForTheQuestionsMac) {
    const std::vector<DdnsKey> keys = test_keys();
    const Wire question = update("update.key.");
    Reading reading = read_message(question, keys, std::time(nullptr));
    ASSERT_TRUE(reading.message);
    Packet answer = answer_for(*reading.message, LDNS_RCODE_NOERROR);
    const Wire wire = finish_answer(*reading.message, answer.get(), true);
    const Packet back = read_answer(wire);
    EXPECT_TRUE(ldns_pkt_qr(back.get()));
    EXPECT_EQ(ldns_pkt_get_opcode(back.get()), LDNS_PACKET_UPDATE);
    EXPECT_EQ(ldns_rr_list_rr_count(ldns_pkt_question(back.get())), 1u); // the zone section echoed
    // The client checks the answer's MAC with its question's MAC before it.
    const Packet asked = read_answer(question);
    const ldns_rdf *question_mac = ldns_rr_rdf(ldns_pkt_tsig(asked.get()), 3);
    EXPECT_TRUE(ldns_pkt_tsig_verify(back.get(), wire.data(), wire.size(), "update.key.", secret, question_mac));
    EXPECT_FALSE(ldns_pkt_tsig_verify(back.get(), wire.data(), wire.size(), "update.key.", secret, nullptr));
}

TEST(DdnsMessage, AResentUpdateFindsItsFirstAnswerForTheFudgeWindowOnly) {
    const std::vector<DdnsKey> keys = test_keys();
    const Wire question = update("update.key.");
    const std::time_t now = signed_at(question);
    Reading first = read_message(question, keys, now);
    Reading again = read_message(question, keys, now);
    Reading other = read_message(update("update.key.", "hmac-sha256.", secret, 4343), keys, now);
    ASSERT_TRUE(first.message && again.message && other.message);
    AnswerCache cache(2);
    EXPECT_EQ(cache.find(*first.message, now), nullptr);
    cache.store(*first.message, Wire{1, 2, 3});
    ASSERT_NE(cache.find(*again.message, now + 10), nullptr);
    EXPECT_EQ(*cache.find(*again.message, now + 10), (Wire{1, 2, 3}));
    EXPECT_EQ(cache.find(*other.message, now), nullptr);
    // Past the window the time check refuses the message itself, and the answer goes.
    EXPECT_EQ(cache.find(*again.message, now + 302), nullptr);

    // Full of answers still in their window: no room, so nothing more is carried out.
    AnswerCache full(1);
    full.store(*first.message, Wire{1});
    EXPECT_FALSE(full.has_room(now));
    EXPECT_TRUE(full.has_room(now + 302));
}

} // namespace
} // namespace vexora::ddns
