#pragma once
// The numbered listings of the test support's reply builder, made once per size for the life of
// the program, so that a benchmark times the reading and not the making.

#include <cstddef>
#include <string>

namespace vexora::bench {

// A Record.List reply with result code 1 and `records` records; every fourth one is disabled.
const std::string &cached_record_list_reply(size_t records);
// A Domain.List reply with result code 1 and `domains` domains; every third one is paused.
const std::string &cached_domain_list_reply(size_t domains);

} // namespace vexora::bench
