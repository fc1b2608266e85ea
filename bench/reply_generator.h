#pragma once
// Replies in the shape the service sends (indented XML, line and value as character data), for
// benchmarks and fault tests.

#include <cstddef>
#include <string>

namespace vexora::bench {

// A Record.List reply with result code 1 and `records` records; every fourth one is disabled.
std::string record_list_reply(size_t records);
// A Domain.List reply with result code 1 and `domains` domains; every third one is paused.
std::string domain_list_reply(size_t domains);

// The same, made once per size for the life of the program.
const std::string &cached_record_list_reply(size_t records);
const std::string &cached_domain_list_reply(size_t domains);

} // namespace vexora::bench
