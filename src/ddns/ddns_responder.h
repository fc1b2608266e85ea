#pragma once
// One message in, its answers out: queries from the account's zones, updates carried out through
// the service, each refusal with its rcode and a line in the log.

#include "ddns/ddns_message.h"
#include "ddns/ddns_zones.h"

#include <ostream>
#include <span>
#include <vector>

namespace vexora::ddns {

class Responder {
public:
    Responder(const std::vector<DdnsKey> &keys, Account &account, std::ostream &log)
        : m_keys(keys), m_account(account), m_log(log) {}

    std::vector<Wire> answer(std::span<const uint8_t> wire, bool udp);

    const AnswerCache &cache() const { return m_cache; }

private:
    std::vector<Wire> answer_query(const Message &message, bool udp, std::time_t now);
    Wire answer_update(const Message &message, bool udp, std::time_t now);
    void note(const std::string &line);

    const std::vector<DdnsKey> &m_keys;
    Account &m_account;
    std::ostream &m_log;
    AnswerCache m_cache;
};

} // namespace vexora::ddns
