/*
 * Words a Reason for a terminal: one switch on its code picks an English phrase and fills it from
 * the Reason's other fields. Which fields are read depends on the code, and number, text and line
 * change meaning from case to case, so the code that fills a Reason and the case that words it
 * must agree. Some refusals also carry the service's own message, added by quoted(). Nothing is
 * stored or changed here.
 */
#include "zone/reason_text.h"

#include "api/message_texts.h"
#include "api/record_choices.h"

namespace vexora::zone {

namespace {

// A message of the service, as the reason quotes it.
std::string quoted(std::string_view message) {
    // The leading space and the brackets belong to the result, so callers append it straight after
    // their last word.
    return " (\"" + std::string(message) + "\")";
}

} // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// code added without wording.
std::string reason_text(const Reason &r) {
    switch (r.code) {
    case ReasonCode::file_unreadable:
    case ReasonCode::syntax:
        // Here text is already the whole message and passes through unchanged; in other cases it
        // is only a fragment.
        return r.text;
    case ReasonCode::text_unreadable:
        return "cannot read the text";
    case ReasonCode::nul_byte:
        return "a NUL byte, which no name or text in a zone file may hold";
    case ReasonCode::generate_directive:
        return "$GENERATE is not read: write out the records it makes (named-compilezone prints them)";
    case ReasonCode::unknown_directive:
        return "unknown directive " + r.text + " (zone files know $ORIGIN, $TTL, $INCLUDE and $GENERATE)";
    case ReasonCode::include_directive:
        return "$INCLUDE is not read (it would read another file)";
    case ReasonCode::no_ttl:
        return "no TTL, and no $TTL or record with one before it (name servers reject the zone)";
    case ReasonCode::owner_too_long:
        return "the owner name with the zone's name is longer than 255 bytes";
    case ReasonCode::owner_nul:
        return "the owner name holds a NUL byte (\\000)";
    case ReasonCode::owner_refused:
        // The order decides: a nonzero number means bytes that are not UTF-8 and wins over text;
        // text names a single refused character; with neither set, the general wording below is
        // used.
        if (r.number != 0)
            return "the owner name " + r.host +
                   " holds bytes that are not UTF-8, which the service refuses in a host name" +
                   quoted(texts::host_wrong);
        if (!r.text.empty())
            return "the owner name " + r.host + " holds " + r.text +
                   ", a character the service refuses in a host name" + quoted(texts::host_wrong);
        return "the owner name " + r.host + " is no host name the service takes" + quoted(texts::host_wrong);
    case ReasonCode::type_number_too_large:
        return r.text + ": type and class numbers go up to 65535";
    case ReasonCode::txt_nul:
        return "the TXT data holds a NUL byte (\\000)";
    case ReasonCode::outside_zone:
        return "outside the zone " + r.text;
    case ReasonCode::other_class:
        return "class " + r.text + ": the service holds IN records only";
    case ReasonCode::soa_below_apex:
        return "SOA: the service keeps the zone's SOA itself";
    case ReasonCode::type_not_held:
        return "type " + r.type + ": the service holds " + listed_record_types() + " records only";
    case ReasonCode::url_not_txt:
        return "a URL forwarding is written as TXT data";
    case ReasonCode::line_unknown:
        // record_line is the line a record is served on, a string; r.line, in the cases below, is
        // a line number in the file.
        return "line " + r.record_line + ": the service's lines are " + listed_record_lines();
    case ReasonCode::apex_ns:
        return "the service sets the NS records of @ itself";
    case ReasonCode::ttl_out_of_range:
        return "TTL " + r.text + ": the service takes 2 to 2147483647" + quoted(texts::ttl_too_small);
    case ReasonCode::mx_null:
        return "MX 0 (a null MX, RFC 7505: the name takes no mail): the service takes priorities 1 to 20; "
               "to take no mail, leave out the MX records of this name (and publish \"v=spf1 -all\" as TXT), "
               "or else give it a priority from 1 to 20";
    case ReasonCode::mx_out_of_range:
        return "MX " + r.text + ": the service takes priorities 1 to 20" + quoted(texts::mx_too_small);
    case ReasonCode::txt_too_long:
        // number is the size found and total the limit.
        return "TXT data of " + std::to_string(r.number) + " bytes: the service holds at most " +
               std::to_string(r.total);
    case ReasonCode::txt_not_utf8:
        return "TXT data that is not UTF-8 text: the service holds text";
    case ReasonCode::txt_control:
        return "TXT data holding " + r.text + ", a control character the service refuses" + quoted(texts::value_wrong);
    case ReasonCode::duplicate:
        return "the same record as line " + std::to_string(r.line) + quoted(texts::record_conflict);
    case ReasonCode::cname_beside:
        return r.type + " beside " + r.other_type + " " + r.value +
               (r.line > 0 ? " of line " + std::to_string(r.line) : std::string(" (listed, kept)")) +
               ": a CNAME stands alone at its name" + quoted(texts::record_conflict);
    case ReasonCode::mixed_ttls: {
        std::string text = r.host + " " + r.type + " " + r.record_line + " has TTLs";
        // The first TTL is tested for before the last, so a lone one gets a space and no "and".
        // 300, 600 and 900 come out as " 300, 600 and 900".
        for (size_t i = 0; i < r.ttls.size(); ++i)
            text += (i == 0 ? " " : i + 1 == r.ttls.size() ? " and " : ", ") + r.ttls[i];
        return text + ": a name server serves one TTL for a name and type (RFC 2181 5.2)";
    }
    case ReasonCode::txt_joined:
        return "the " + std::to_string(r.number) +
               " strings of this TXT record are joined into one text, the one the service holds";
    case ReasonCode::removes_every_record:
        return "it removes every record the zone holds";
    case ReasonCode::removes_too_much:
        // percent is the threshold that was passed, not the share removed: 60 of 100 with a
        // percent of 50 reads "more than 50%".
        return "it removes " + std::to_string(r.number) + " of the zone's " + std::to_string(r.total) +
               " records, more than " + std::to_string(r.percent) + "%";
    }
    // Reached only by a code without a case above, which gives an empty string.
    return {};
}

} // namespace vexora::zone
