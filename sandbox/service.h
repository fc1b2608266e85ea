#pragma once
// The service's state (accounts, domains, records) and the answer of each API method.
// One lock guards it all: every request sees the changes of the requests before it.

#include "form_decoding.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vexora::sandbox {

struct Record {
    std::uint64_t id = 0;
    std::string name, type, line, value, mx, ttl;
    bool enabled = true;
    std::string remark;
    long long updated_on = 0;
};

struct Domain {
    std::uint64_t id = 0;
    std::string name;
    std::string owner; // account e-mail
    std::string status = "enable";
    std::string grade = "free";
    std::string ttl = "600";
    long long created_on = 0, updated_on = 0;
    int group_id = 1;
    std::vector<Record> records;
};

struct ApiReply {
    std::string code;
    std::string xml;
};

// A record as a request describes it, before it is checked.
struct RecordInput {
    std::string sub_domain, type, line, value, mx, ttl;
};

class Service {
public:
    void add_account(std::string email, std::string password);
    // For seeding: a domain added without checks; its id.
    std::uint64_t add_domain(std::string name, const std::string &owner, std::string status = "enable");
    void add_record(std::uint64_t domain_id, const RecordInput &record, bool enabled = true, std::string remark = {});

    static bool is_method(std::string_view path);
    // The method path without its leading "/"; is_method(path) must hold.
    ApiReply answer(std::string_view path, const FormFields &fields);

private:
    ApiReply domain_list(const std::string &account);
    ApiReply domain_create(const std::string &account, const FormFields &fields);
    ApiReply domain_remove(const std::string &account, const FormFields &fields);
    ApiReply record_list(const std::string &account, const FormFields &fields);
    ApiReply record_change(const std::string &account, const FormFields &fields, bool modify);
    ApiReply record_remove(const std::string &account, const FormFields &fields);
    ApiReply record_status(const std::string &account, const FormFields &fields);

    // "1" with the domain, or the code that refuses it: missing_code when the id is not a number.
    std::string find_domain(const std::string &account, const std::string &id, std::string_view missing_code,
                            Domain *&domain);
    static Record *find_record(Domain &domain, const std::string &id);
    // "1" when the record may stand in the domain (beside every record but the one it replaces).
    static std::string check_record(const Domain &domain, const RecordInput &input, const Record *replaced,
                                    Record &out);

    std::mutex m_mutex;
    std::map<std::string, std::string> m_passwords; // e-mail -> password
    std::map<std::uint64_t, Domain> m_domains;      // by id, which is creation order
    std::uint64_t m_next_domain_id = 120001;
    std::uint64_t m_next_record_id = 5000001;
};

} // namespace vexora::sandbox
