/*
 * Takes one message's bytes and returns the wire forms to send back, none when nothing is to be
 * sent. Responder::answer has the message read and verified, then passes it to the update or the
 * query path. Queries find their zone and its content through the account, then list the whole
 * zone for a transfer or look names up one after another. Updates go through the answer cache
 * before and after they are carried out, and that order matters. The lookup helpers pass around
 * pointers into the zone's record list; records are cloned when they enter an answer packet, which
 * frees its own.
 */
#include "ddns/ddns_responder.h"

#include "ddns/ddns_update.h"
#include "text/escaped_text.h"
#include "zone/international_name.h"

#include <algorithm>

namespace vexora::ddns {
namespace {

// Frees the name's bytes along with the struct. It is for names cloned or built here; an owner
// read from a record still belongs to that record.
struct RdfFree {
    void operator()(ldns_rdf *rdf) const { ldns_rdf_deep_free(rdf); }
};
using Rdf = std::unique_ptr<ldns_rdf, RdfFree>;

// ldns compares names without regard to case, so Example.COM and example.com are the same name.
bool same_name(const ldns_rdf *a, const ldns_rdf *b) {
    return ldns_dname_compare(a, b) == 0;
}

// Records of the zone whose owner is name.
std::vector<const ldns_rr *> owned_by(const ldns_rr_list *records, const ldns_rdf *name) {
    // The pointers are borrowed from the list and are good as long as it lives.
    std::vector<const ldns_rr *> out;
    for (size_t i = 0; i < ldns_rr_list_rr_count(records); ++i)
        if (same_name(ldns_rr_owner(ldns_rr_list_rr(records, i)), name))
            out.push_back(ldns_rr_list_rr(records, i));
    return out;
}

// The name holds records or has names below it that do (an empty non-terminal).
bool name_exists(const ldns_rr_list *records, const ldns_rdf *name) {
    for (size_t i = 0; i < ldns_rr_list_rr_count(records); ++i) {
        const ldns_rdf *owner = ldns_rr_owner(ldns_rr_list_rr(records, i));
        // Both tests are needed, as a name is not its own subdomain. With a record at
        // a.b.example.com, b.example.com exists too, though it holds nothing.
        if (same_name(owner, name) || ldns_dname_is_subdomain(owner, name))
            return true;
    }
    return false;
}

void add_soa(ldns_pkt *answer, const ZoneContent &content, ldns_pkt_section section) {
    // Cloned because the packet frees the records pushed to it, while content keeps its SOA for
    // later answers.
    ldns_pkt_push_rr(answer, section, ldns_rr_clone(ldns_rr_list_rr(content.soa.get(), 0)));
}

// The records that answer type at name: those of the type, else a CNAME standing for the name.
std::vector<const ldns_rr *> answering(const std::vector<const ldns_rr *> &at_name, ldns_rr_type type) {
    std::vector<const ldns_rr *> out;
    for (const ldns_rr *rr : at_name)
        if (type == LDNS_RR_TYPE_ANY || ldns_rr_get_type(rr) == type)
            out.push_back(rr);
    // A name that holds just a CNAME answers a question for A with that CNAME. A question for
    // CNAME itself has had its search above.
    if (out.empty() && type != LDNS_RR_TYPE_CNAME)
        for (const ldns_rr *rr : at_name)
            if (ldns_rr_get_type(rr) == LDNS_RR_TYPE_CNAME)
                out.push_back(rr);
    return out;
}

// No records with exists true means that the name is there without the type, answered NOERROR;
// with exists false the answer is NXDOMAIN.
struct Lookup {
    std::vector<const ldns_rr *> records; // those that answer the type at the name
    bool exists = true;                   // false: no such name, nor a wildcard standing for it
};

// The records that answer type at name: its own, else those of the wildcard of the closest name that
// exists (RFC 4592), as a name server would.
Lookup look_up(const ldns_rr_list *records, const ldns_rdf *name, const std::string &apex, ldns_rr_type type) {
    Lookup out;
    std::vector<const ldns_rr *> at_name = owned_by(records, name);
    // A name that exists without records keeps the wildcard away: with *.example.com and
    // a.b.example.com in the zone, a question for b.example.com gets no wildcard records.
    if (at_name.empty() && !name_exists(records, name)) {
        // Drops one label at a time: from x.y.example.com to y.example.com, then example.com. The
        // first name that exists ends the climb, so if y.example.com exists, *.y.example.com is
        // tried and *.example.com is not.
        Rdf closest(ldns_dname_left_chop(name));
        while (closest && name_text(closest.get()) != apex && !name_exists(records, closest.get()))
            closest.reset(ldns_dname_left_chop(closest.get()));
        if (closest) {
            Rdf star(ldns_dname_new_frm_str("*"));
            if (star && ldns_dname_cat(star.get(), closest.get()) == LDNS_STATUS_OK)
                at_name = owned_by(records, star.get());
        }
        // Judged by the wildcard's records of whatever type, before they are narrowed to the one
        // asked: a wildcard with just TXT makes a question for A an empty answer, not NXDOMAIN.
        out.exists = !at_name.empty();
    }
    out.records = answering(at_name, type);
    return out;
}

// Whether the answer section already holds records of that name: a CNAME loop.
bool answers_name(ldns_pkt *answer, const ldns_rdf *name) {
    const ldns_rr_list *answers = ldns_pkt_answer(answer);
    for (size_t i = 0; answers && i < ldns_rr_list_rr_count(answers); ++i)
        if (same_name(ldns_rr_owner(ldns_rr_list_rr(answers, i)), name))
            return true;
    return false;
}

} // namespace

void Responder::note(const std::string &line) {
    // The line may carry names taken from a message, so it is escaped before it is written; endl
    // flushes it at once.
    m_log << "vexora-ddns: " << tsv_escape(line) << std::endl;
}

std::vector<Wire> Responder::answer(std::span<const uint8_t> wire, bool udp) {
    // Read once, so that the signature check, the zones and the answer cache all judge this
    // message by the same time.
    const std::time_t now = std::time(nullptr);
    Reading reading = read_message(wire, m_keys, now);
    if (!reading.message) {
        note("refused: " + reading.reason);
        if (reading.answer.empty())
            return {};
        return {reading.answer};
    }
    const Message &message = *reading.message;
    if (message.update) {
        Wire answer = answer_update(message, udp, now);
        return answer.empty() ? std::vector<Wire>{} : std::vector<Wire>{answer};
    }
    return answer_query(message, udp, now);
}

std::vector<Wire> Responder::answer_query(const Message &message, bool udp, std::time_t now) {
    // An answer without records for the cases that end early. AA, which answer_for sets, is
    // cleared again, before finish_answer signs the message.
    const auto only = [&](int rcode) -> std::vector<Wire> {
        Packet answer = answer_for(message, rcode);
        ldns_pkt_set_aa(answer.get(), false);
        Wire wire = finish_answer(message, answer.get(), udp);
        return wire.empty() ? std::vector<Wire>{} : std::vector<Wire>{wire};
    };
    const ldns_rr_list *questions = ldns_pkt_question(message.packet.get());
    if (!questions || ldns_rr_list_rr_count(questions) != 1) {
        note("refused: a query of " + std::to_string(questions ? ldns_rr_list_rr_count(questions) : 0) + " questions");
        return only(LDNS_RCODE_FORMERR);
    }
    const ldns_rr *question = ldns_rr_list_rr(questions, 0);
    const ldns_rr_type type = ldns_rr_get_type(question);
    const ldns_rdf *name = ldns_rr_owner(question);
    const std::string wanted = name_text(name);
    if (ldns_rr_get_class(question) != LDNS_RR_CLASS_IN && ldns_rr_get_class(question) != LDNS_RR_CLASS_ANY)
        return only(LDNS_RCODE_REFUSED);
    std::string error;
    const AccountZone *zone = m_account.zone_of(wanted, now, error);
    // No zone has two meanings: with error empty the name is in none of the account's zones
    // (REFUSED), otherwise the zones could not be had (SERVFAIL), which a client may try again.
    if (!zone) {
        if (!error.empty())
            note(error);
        return only(error.empty() ? LDNS_RCODE_REFUSED : LDNS_RCODE_SERVFAIL);
    }
    const bool transfer = type == LDNS_RR_TYPE_AXFR || type == LDNS_RR_TYPE_IXFR;
    if (transfer) {
        // The order matters: the key is tested for null before the next conditions read through
        // it. IXFR over UDP passes and gets its short answer below.
        const char *why = !message.key                            ? "an unsigned transfer"
                          : !message.key->transfer                ? "a transfer by a key that may not transfer"
                          : !message.key->covers_zone(zone->apex) ? "a transfer of a zone outside the key's"
                          : wanted != zone->apex                  ? "a transfer of a name that is no zone"
                          : udp && type == LDNS_RR_TYPE_AXFR      ? "AXFR over UDP"
                                                                  : nullptr;
        if (why) {
            note(std::string("refused: ") + why + " (" + wanted + ")");
            return only(LDNS_RCODE_REFUSED);
        }
    }
    // Asked for after the transfer checks, so a refused transfer never has the zone's content
    // fetched.
    const ZoneContent *content = m_account.content(*zone, now, false, error);
    if (!content) {
        note(error);
        return only(LDNS_RCODE_SERVFAIL);
    }
    const ldns_rr_list *records = content->records.get();
    if (transfer) {
        const ldns_rr *soa = ldns_rr_list_rr(content->soa.get(), 0);
        if (udp) {
            // IXFR over UDP: the SOA alone tells the client to come over TCP (RFC 1995 4).
            Packet answer = answer_for(message, LDNS_RCODE_NOERROR);
            ldns_pkt_push_rr(answer.get(), LDNS_SECTION_ANSWER, ldns_rr_clone(soa));
            Wire wire = finish_answer(message, answer.get(), udp);
            return wire.empty() ? std::vector<Wire>{} : std::vector<Wire>{wire};
        }
        // IXFR is answered as AXFR (RFC 1995 4 allows it): the SOA, every record, the SOA again.
        std::vector<ldns_rr *> all{const_cast<ldns_rr *>(soa)};
        for (size_t i = 0; i < ldns_rr_list_rr_count(records); ++i)
            all.push_back(ldns_rr_list_rr(records, i));
        // The same SOA record closes the list: a zone of three records gives five entries. The
        // pointers are still the content's own, hence the casts.
        all.push_back(const_cast<ldns_rr *>(soa));
        note("transfer of " + zone->apex + " to key " + message.key->name);
        return transfer_answers(message, all);
    }

    Packet answer = answer_for(message, LDNS_RCODE_NOERROR);
    // The SOA is held apart from the records, so the lookup below does not bring it; for ANY at
    // the apex the other records follow it.
    if (wanted == zone->apex && (type == LDNS_RR_TYPE_SOA || type == LDNS_RR_TYPE_ANY))
        add_soa(answer.get(), *content, LDNS_SECTION_ANSWER);
    // A CNAME is followed within the zone, as a name server restarts at its target (RFC 1034
    // 4.3.2), a few steps at most so that a loop ends; the rcode is the last name's (RFC 6604).
    Rdf asked(ldns_rdf_clone(name));
    bool last_empty = false;
    for (int step = 0; step < 8 && asked; ++step) {
        const Lookup found = look_up(records, asked.get(), zone->apex, type);
        // Set even when CNAMEs are already in the answer: www pointing to a missing name of the
        // zone gives the CNAME together with NXDOMAIN.
        if (!found.exists)
            ldns_pkt_set_rcode(answer.get(), LDNS_RCODE_NXDOMAIN);
        for (const ldns_rr *rr : found.records) {
            ldns_rr *copy = ldns_rr_clone(rr);
            // A wildcard's record has to carry the name asked for, so *.example.com goes out as
            // x.example.com. The clone's own owner is freed first, as ldns_rr_set_owner just
            // replaces the pointer.
            ldns_rdf_deep_free(ldns_rr_owner(copy));
            ldns_rr_set_owner(copy, ldns_rdf_clone(asked.get()));
            ldns_pkt_push_rr(answer.get(), LDNS_SECTION_ANSWER, copy);
        }
        last_empty = found.records.empty();
        // Goes on in one case: a single CNAME found for a question of another type. Everything
        // else is the final answer.
        if (last_empty || type == LDNS_RR_TYPE_CNAME || type == LDNS_RR_TYPE_ANY || found.records.size() != 1 ||
            ldns_rr_get_type(found.records[0]) != LDNS_RR_TYPE_CNAME)
            break;
        // A target outside the zone is left for the client to resolve. Each name followed is
        // already an owner in the answer, so with a to b and b to a the second step finds a there
        // and stops.
        const ldns_rdf *target = ldns_rr_rdf(found.records[0], 0);
        if (!target || !zone::name_within(name_text(target), zone->apex) || answers_name(answer.get(), target))
            break;
        asked.reset(ldns_rdf_clone(target));
    }
    // The SOA says how long the last name's absence may be kept, unless it is the answer itself.
    if (last_empty && !(wanted == zone->apex && type == LDNS_RR_TYPE_SOA))
        add_soa(answer.get(), *content, LDNS_SECTION_AUTHORITY);
    Wire wire = finish_answer(message, answer.get(), udp);
    return wire.empty() ? std::vector<Wire>{} : std::vector<Wire>{wire};
}

Wire Responder::answer_update(const Message &message, bool udp, std::time_t now) {
    // Refusals made here are not stored, so the same message sent again is judged afresh.
    const auto refuse = [&](int rcode, const std::string &why) {
        note("update refused: " + why);
        Packet answer = answer_for(message, rcode);
        return finish_answer(message, answer.get(), udp);
    };
    // Comes first because the cache goes by key and the log lines read its name.
    if (!message.key)
        return refuse(LDNS_RCODE_REFUSED, "unsigned (a client that could not read its key sends its update so)");
    // Looked up before the room check, so a resend gets its first answer even from a full cache,
    // and the update is not carried out twice.
    if (const Wire *first = m_cache.find(message, now)) {
        note("a resent update of key " + message.key->name + ": its first answer again");
        return *first;
    }
    if (!m_cache.has_room(now))
        return refuse(LDNS_RCODE_REFUSED, "too many signed updates within their time window");
    // Changes the account's records, so everything that can refuse without a change has been asked
    // before it.
    UpdateOutcome outcome = carry_out_update(message, m_account, now);
    note(outcome.log);
    Packet answer = answer_for(message, outcome.rcode);
    Wire wire = finish_answer(message, answer.get(), udp);
    // Stored after signing and whatever the rcode, so a resend gets the very same bytes, failures
    // included.
    m_cache.store(message, wire);
    return wire;
}

} // namespace vexora::ddns
