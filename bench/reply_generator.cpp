/*
 * Hands out one generated reply per entry count, built on first request and kept in a map until
 * exit; records and domains have separate maps, as the count alone is the key.
 */
#include "reply_generator.h"

#include "service_replies.h"

#include <functional>
#include <map>

namespace vexora::bench {
namespace {

const std::string &cached(std::map<size_t, std::string> &replies, size_t entries,
                          const std::function<std::string(size_t)> &make) {
    // A std::map keeps its nodes in place, so references returned earlier stay valid when another
    // size is added.
    std::string &reply = replies[entries];
    if (reply.empty())
        reply = make(entries);
    return reply;
}

} // namespace

const std::string &cached_record_list_reply(size_t records) {
    static std::map<size_t, std::string> replies;
    return cached(replies, records, [](size_t n) { return test::record_list_reply(n, test::numbered_record); });
}

const std::string &cached_domain_list_reply(size_t domains) {
    static std::map<size_t, std::string> replies;
    return cached(replies, domains, [](size_t n) { return test::domain_list_reply(n, test::numbered_domain); });
}

} // namespace vexora::bench
