#include "reply_generator.h"

#include "service_replies.h"

#include <map>

namespace vexora::bench {

const std::string &cached_record_list_reply(size_t records) {
    static std::map<size_t, std::string> replies;
    std::string &reply = replies[records];
    if (reply.empty())
        reply = test::record_list_reply(records, test::numbered_record);
    return reply;
}

const std::string &cached_domain_list_reply(size_t domains) {
    static std::map<size_t, std::string> replies;
    std::string &reply = replies[domains];
    if (reply.empty())
        reply = test::domain_list_reply(domains, test::numbered_domain);
    return reply;
}

} // namespace vexora::bench
