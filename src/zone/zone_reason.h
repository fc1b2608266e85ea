#pragma once
// Why the engine skips, refuses, warns of or stops at something, as a code with its parameters:
// each program words them in its own language (English in vexora-cli, Chinese in the windows).

#include <cstdint>
#include <string>
#include <vector>

namespace vexora::zone {

enum class ReasonCode {
    // The file as a name server reads it: line errors.
    file_unreadable,       // number: errno
    text_unreadable,       // the text could not be opened as a stream
    nul_byte,              // a raw NUL on the line
    generate_directive,    // $GENERATE
    unknown_directive,     // text: the directive as written
    include_directive,     // $INCLUDE
    syntax,                // syntax: what kind; text: the reader's own words
    no_ttl,                // no TTL and none before it
    owner_too_long,        // the owner with the zone's name over 255 bytes
    owner_nul,             // \000 in the owner
    owner_refused,         // text: the character the service refuses in a name ("U+202E", or "" for bad UTF-8)
    type_number_too_large, // text: the type as written
    txt_nul,               // \000 in TXT data
    // What the service cannot hold: the record is skipped.
    outside_zone, // text: the zone
    other_class,  // text: the class
    soa_below_apex,
    type_not_held, // type: the record's type
    url_not_txt,   // a URL comment on a record that is no TXT
    line_unknown,  // record_line: the line named
    apex_ns,       // the service sets the NS records of @
    // What the service refuses: line errors of the plan.
    ttl_out_of_range, // text: the TTL
    mx_null,          // MX 0, a null MX
    mx_out_of_range,  // text: the priority
    txt_too_long,     // number: its bytes; total: the limit
    txt_not_utf8,
    txt_control,  // text: the first control character the service refuses in TXT data ("U+0009")
    duplicate,    // line: the earlier line with the same record
    cname_beside, // type: this record's; other_type, value: the other record's; line: its line (0: listed, kept)
    // Warnings.
    mixed_ttls, // host, type, record_line; ttls: the TTLs that differ
    txt_joined, // number: the strings joined into the one TXT datum the service holds
    // The removal limit.
    removes_every_record,
    removes_too_much, // number: removed; total: the zone's records; percent: the limit
};

// The kinds of syntax error a zone file can hold, as the reader tells them apart.
enum class SyntaxKind { other, type, class_, ttl, name, label, address, number, text, data };

struct Reason {
    ReasonCode code = ReasonCode::syntax;
    SyntaxKind syntax = SyntaxKind::other;
    std::string text;
    std::string host, type, record_line, other_type, value;
    std::vector<std::string> ttls;
    uint64_t number = 0, total = 0;
    int percent = 0;
    int line = 0; // another line of the file
};

inline Reason because(ReasonCode code, std::string text = {}) {
    Reason reason;
    reason.code = code;
    reason.text = std::move(text);
    return reason;
}

// What stops a file from being planned, at its line (0: the file as a whole).
struct LineError {
    int file_line = 0;
    Reason reason;
};

// What the plan goes ahead with but the user should know, at its line (0: no one line).
struct LineWarning {
    int file_line = 0;
    Reason reason;
};

} // namespace vexora::zone
