#pragma once
// The service's state (accounts, domains, records) and the answer of each API method.
// One lock guards it all: every request sees the changes of the requests before it.

#include "form_decoding.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vexora::sandbox {

class StateFile;

struct Record {
    std::uint64_t id = 0;
    std::string name, type, line, value, mx, ttl;
    bool enabled = true;
    std::string remark;
    long long updated_on = 0;
};

// A record once stored never changes: a change stores a new one in its place. A copy of a domain's
// list (the name server's, taken under the lock) then copies pointers, not every record's texts.
using StoredRecord = std::shared_ptr<const Record>;

struct Domain {
    std::uint64_t id = 0;
    std::string name;
    std::string owner; // account e-mail
    std::string status = "enable";
    std::string grade = "free";
    std::string ttl = "600";
    long long created_on = 0, updated_on = 0;
    int group_id = 1;
    std::vector<StoredRecord> records;
    std::uint64_t revision = 0; // not kept: Zones::revision at its last change, for the DNS side's copy
};

// Everything a state file keeps: the domains with their records, and where the ids go on.
struct Zones {
    std::map<std::uint64_t, Domain> domains; // by id, which is creation order
    std::uint64_t next_domain_id = 120001;
    std::uint64_t next_record_id = 5000001;
    std::uint64_t revision = 0; // not kept: counts the changes of this process
};

struct ApiReply {
    std::string code;
    std::string xml;
    int http_status = 200; // other than 200 when the change could not be kept
};

// A record as a request describes it, before it is checked.
struct RecordInput {
    std::string sub_domain, type, line, value, mx, ttl;
};

struct ServiceLimits {
    std::size_t records_per_domain = 200000;
    std::size_t domains_per_account = 1000;
};

class Service {
public:
    explicit Service(ServiceLimits limits = {}) : m_limits(limits) {}

    void add_account(std::string email, std::string password);
    // For seeding: a domain added without checks; its id.
    std::uint64_t add_domain(std::string name, const std::string &owner, std::string status = "enable");
    void add_record(std::uint64_t domain_id, const RecordInput &record, bool enabled = true, std::string remark = {});

    // From now on every change is committed to the file before its reply; zones replace what is
    // held (a state file that was read), or are taken from what is held (seeded).
    void keep_in(StateFile &state);
    void restore(Zones zones);
    const Zones &zones() const { return m_zones; }
    // Runs look under the lock, so that the DNS answers read the state the API has just changed.
    void inspect(const std::function<void(const Zones &)> &look);
    // Waits for the change in progress, then holds every request off for good: the process ends.
    void freeze();

    static bool is_method(std::string_view path);
    // The method path without its leading "/"; is_method(path) must hold.
    ApiReply answer(std::string_view path, const FormFields &fields);

private:
    using Handler = ApiReply (Service::*)(const std::string &account, const FormFields &fields);
    struct Method {
        std::string_view path;
        Handler handler;
    };
    static const Method *find_method(std::string_view path);

    ApiReply domain_list(const std::string &account, const FormFields &fields);
    ApiReply domain_create(const std::string &account, const FormFields &fields);
    ApiReply domain_remove(const std::string &account, const FormFields &fields);
    ApiReply record_list(const std::string &account, const FormFields &fields);
    ApiReply record_create(const std::string &account, const FormFields &fields);
    ApiReply record_modify(const std::string &account, const FormFields &fields);
    ApiReply record_remove(const std::string &account, const FormFields &fields);
    ApiReply record_status(const std::string &account, const FormFields &fields);
    ApiReply record_change(const std::string &account, const FormFields &fields, bool modify);

    // The domain, or the code that refuses it: not_a_number when the id is not a number.
    struct FoundDomain {
        Domain *domain = nullptr;
        std::string_view refusal;
    };
    FoundDomain find_domain(const std::string &account, const std::string &id, std::string_view not_a_number);
    static StoredRecord *find_record(Domain &domain, const std::string &id);
    // The record as it would be stored, or the code that refuses it beside every record of the
    // domain but the one it replaces.
    struct CheckedRecord {
        Record record;
        std::string_view refusal;
    };
    static CheckedRecord check_record(const Domain &domain, const RecordInput &input, const Record *replaced);
    // Counts a change of the zones, of this domain's records when one is given.
    void note_change(Domain *domain);

    std::mutex m_mutex;
    ServiceLimits m_limits;
    StateFile *m_state = nullptr;
    std::map<std::string, std::string> m_passwords; // e-mail -> password
    Zones m_zones;
};

} // namespace vexora::sandbox
