/*
 * Answers the API calls from zones held in memory and, once keep_in has named a state file, keeps
 * that file in step. answer() checks the login, looks the method up in one table and runs its
 * handler, all under one mutex, so requests are handled one at a time. A handler that changes
 * something checks its input, writes to the state file, and only then changes memory and calls
 * note_change. Stored records are never edited: a change puts a new record in the old one's slot.
 */
#include "service.h"

#include "name_rules.h"
#include "reply_xml.h"
#include "result_codes.h"
#include "state_file.h"

#include <algorithm>
#include <array>
#include <ctime>

namespace vexora::sandbox {
namespace {

ApiReply status_only(std::string_view result) {
    ReplyXml xml(result, code::message_of(result));
    return {std::string(result), xml.finish()};
}

// The change was refused by the disk, not by the rules: no code the client could mistake.
ApiReply not_kept() {
    // Callers return this before they touch m_zones, so a failed write leaves memory as it was.
    // The result code stays empty.
    return {{}, "the change could not be written to the state file\n", 500};
}

ReplyXml success() {
    return ReplyXml(code::ok, code::message_of(code::ok));
}

long long now() {
    return static_cast<long long>(std::time(nullptr));
}

void write_record(ReplyXml &xml, const Record &record) {
    // The client reads id to enabled as one run with only white space between them.
    xml.open("item");
    xml.element("id", std::to_string(record.id));
    xml.element("name", record.name);
    xml.cdata_element("line", record.line);
    xml.element("type", record.type);
    xml.element("ttl", record.ttl);
    xml.cdata_element("value", record.value);
    xml.element("mx", record.mx);
    xml.element("enabled", record.enabled ? "1" : "0");
    xml.element("status", record.enabled ? "enable" : "disable");
    xml.element("remark", record.remark);
    xml.element("updated_on", format_time(record.updated_on));
    xml.close();
}

void write_domain(ReplyXml &xml, const Domain &domain) {
    xml.open("item");
    xml.element("id", std::to_string(domain.id));
    xml.element("name", domain.name);
    xml.element("grade", domain.grade);
    xml.element("status", domain.status);
    xml.element("ttl", domain.ttl);
    xml.element("records", std::to_string(domain.records.size()));
    xml.element("created_on", format_time(domain.created_on));
    xml.element("updated_on", format_time(domain.updated_on));
    xml.element("group_id", std::to_string(domain.group_id));
    xml.element("is_mark", "no");
    xml.close();
}

} // namespace

void Service::add_account(std::string email, std::string password) {
    std::lock_guard lock(m_mutex);
    m_passwords[std::move(email)] = std::move(password);
}

// For setting up zones: it checks no name or limit, adds no NS records and does not write to the
// state file. So it belongs before the zones are written out whole, as load_zones in main does
// with write_all before keep_in.
std::uint64_t Service::add_domain(std::string name, const std::string &owner, std::string status) {
    std::lock_guard lock(m_mutex);
    Domain domain;
    domain.id = m_zones.next_domain_id++;
    domain.name = std::move(name);
    domain.owner = owner;
    domain.status = std::move(status);
    domain.created_on = domain.updated_on = now();
    const std::uint64_t id = domain.id;
    note_change(&m_zones.domains.emplace(id, std::move(domain)).first->second);
    return id;
}

// Skips check_record and the state file, as add_domain does. The name is still lowered, because
// later conflict checks compare names exactly. An unknown domain_id makes at() throw.
void Service::add_record(std::uint64_t domain_id, const RecordInput &input, bool enabled, std::string remark) {
    std::lock_guard lock(m_mutex);
    Domain &domain = m_zones.domains.at(domain_id);
    Record record{m_zones.next_record_id++,
                  ascii_lower(input.sub_domain),
                  input.type,
                  input.line,
                  input.value,
                  input.type == "MX" ? input.mx : "0",
                  input.ttl,
                  enabled,
                  std::move(remark),
                  now()};
    domain.records.push_back(std::make_shared<const Record>(std::move(record)));
    note_change(&domain);
}

// Only the address is kept: the caller owns the object, which must outlive the requests. Until
// this call the handlers change memory alone.
void Service::keep_in(StateFile &state) {
    std::lock_guard lock(m_mutex);
    m_state = &state;
}

void Service::restore(Zones zones) {
    std::lock_guard lock(m_mutex);
    // The counter goes on from the zones being replaced, not from the loaded ones: at revision 3,
    // the restored zones and each domain in them get 4, so all of them count as changed.
    zones.revision = m_zones.revision;
    m_zones = std::move(zones);
    note_change(nullptr);
    for (auto &[id, domain] : m_zones.domains)
        domain.revision = m_zones.revision;
}

// Requests wait while look runs, and a reference it keeps is unguarded once it returns.
void Service::inspect(const std::function<void(const Zones &)> &look) {
    std::lock_guard lock(m_mutex);
    look(m_zones);
}

// Call it with the mutex held. From revision 7, a new record makes both the total and its domain
// 8, while other domains keep their numbers. A removed domain has nothing left to mark, so null
// raises the total alone.
void Service::note_change(Domain *domain) {
    ++m_zones.revision;
    if (domain)
        domain->revision = m_zones.revision;
}

// Waits for the request in progress and blocks later ones, so that no handler writes to the state
// file while or after the stopper thread in main closes it.
void Service::freeze() {
    m_mutex.lock(); // never unlocked: the process ends with it held
}

// The match is exact, case included. A new method needs a row and a larger array size here.
const Service::Method *Service::find_method(std::string_view path) {
    // The one list of the API: the route, is_method and the dispatch all read it.
    static constexpr std::array<Method, 8> methods{{
        {"Domain.List", &Service::domain_list},
        {"Domain.Create", &Service::domain_create},
        {"Domain.Remove", &Service::domain_remove},
        {"Record.List", &Service::record_list},
        {"Record.Create", &Service::record_create},
        {"Record.Modify", &Service::record_modify},
        {"Record.Remove", &Service::record_remove},
        {"Record.Status", &Service::record_status},
    }};
    for (const Method &method : methods)
        if (method.path == path)
            return &method;
    return nullptr;
}

bool Service::is_method(std::string_view path) {
    return find_method(path) != nullptr;
}

// An unknown method gets the same reply as a wrong password. known->second may be read only after
// the end() test, so the order of the conditions matters. The lock is held until the handler
// returns, its file write included.
ApiReply Service::answer(std::string_view path, const FormFields &fields) {
    const Method *method = find_method(path);
    std::lock_guard lock(m_mutex);
    const std::string &account = fields.get("login_email");
    const auto known = m_passwords.find(account);
    if (!method || account.empty() || known == m_passwords.end() || known->second != fields.get("login_password"))
        return status_only(code::login_failed);
    return (this->*method->handler)(account, fields);
}

// The pointer leads into m_zones: use it only under the lock and until the domain is erased. The
// caller picks the code for an id that is no number: "abc" gives 4 from Record.List but 5 from
// Record.Remove.
Service::FoundDomain Service::find_domain(const std::string &account, const std::string &id,
                                          std::string_view not_a_number) {
    const auto number = parse_whole_number(id);
    if (!number)
        return {nullptr, not_a_number};
    const auto found = m_zones.domains.find(*number);
    if (found == m_zones.domains.end())
        return {nullptr, code::no_such_domain};
    if (found->second.owner != account)
        return {nullptr, code::not_owner};
    return {&found->second, {}};
}

// Gives the slot in the vector, not the record, so that the caller can put a new record there or
// work out its index. Adding or erasing records makes it stale. Null covers both an id that is no
// number and one not found.
StoredRecord *Service::find_record(Domain &domain, const std::string &id) {
    const auto number = parse_whole_number(id);
    if (!number)
        return nullptr;
    const auto found = std::find_if(domain.records.begin(), domain.records.end(),
                                    [&](const StoredRecord &record) { return record->id == *number; });
    return found == domain.records.end() ? nullptr : &*found;
}

ApiReply Service::domain_list(const std::string &account, const FormFields &) {
    ReplyXml xml = success();
    int total = 0;
    for (const auto &[id, domain] : m_zones.domains)
        total += domain.owner == account;
    xml.open("info");
    xml.element("domain_total", std::to_string(total));
    xml.close();
    xml.open("domains");
    for (const auto &[id, domain] : m_zones.domains)
        if (domain.owner == account)
            write_domain(xml, domain);
    return {std::string(code::ok), xml.finish()};
}

ApiReply Service::domain_create(const std::string &account, const FormFields &fields) {
    const std::string name = ascii_lower(fields.get("domain"));
    if (!is_domain_name(name))
        return status_only(code::bad_domain);
    std::size_t owned = 0;
    // A name can exist once in the whole service, whoever owns it, while the limit counts this
    // account's domains alone.
    for (const auto &[id, domain] : m_zones.domains) {
        if (domain.name == name)
            return status_only(code::domain_exists);
        owned += domain.owner == account;
    }
    if (owned >= m_limits.domains_per_account)
        return status_only(code::domain_limit);
    // Ids are worked out on copies, which m_zones takes over only after the file has accepted
    // them. With next ids 5 and 20, the domain gets 5, its NS records 20 and 21, and the file is
    // given 6 and 22 as the next ones.
    std::uint64_t next_record_id = m_zones.next_record_id;
    Domain domain;
    domain.id = m_zones.next_domain_id;
    domain.name = name;
    domain.owner = account;
    domain.created_on = domain.updated_on = now();
    // Built directly, because check_record refuses an NS record at "@".
    for (const char *server : {"ns1.vexora.example.", "ns2.vexora.example."})
        domain.records.push_back(std::make_shared<const Record>(
            Record{next_record_id++, "@", "NS", "默认", server, "0", "86400", true, {}, domain.created_on}));
    if (m_state && !m_state->add_domain(domain, domain.id + 1, next_record_id))
        return not_kept();
    m_zones.next_domain_id = domain.id + 1;
    m_zones.next_record_id = next_record_id;
    // The reply is filled before the domain is moved into the map below.
    ReplyXml xml = success();
    xml.open("domain");
    xml.element("id", std::to_string(domain.id));
    xml.element("punycode", domain.name);
    xml.element("domain", domain.name);
    xml.close();
    note_change(&m_zones.domains.emplace(domain.id, std::move(domain)).first->second);
    return {std::string(code::ok), xml.finish()};
}

ApiReply Service::domain_remove(const std::string &account, const FormFields &fields) {
    const FoundDomain found = find_domain(account, fields.get("domain_id"), code::bad_domain);
    if (!found.domain)
        return status_only(found.refusal);
    if (m_state && !m_state->remove_domain(found.domain->id))
        return not_kept();
    // found.domain dangles from here on, which is why note_change gets null.
    m_zones.domains.erase(found.domain->id);
    note_change(nullptr);
    return status_only(code::ok);
}

ApiReply Service::record_list(const std::string &account, const FormFields &fields) {
    const FoundDomain found = find_domain(account, fields.get("domain_id"), code::bad_domain);
    if (!found.domain)
        return status_only(found.refusal);
    const Domain &domain = *found.domain;
    ReplyXml xml = success();
    xml.open("domain");
    xml.element("id", std::to_string(domain.id));
    xml.element("name", domain.name);
    xml.element("grade", domain.grade);
    xml.element("owner", domain.owner);
    xml.close();
    xml.open("info");
    xml.element("record_total", std::to_string(domain.records.size()));
    xml.close();
    xml.open("records");
    for (const StoredRecord &record : domain.records)
        write_record(xml, *record);
    return {std::string(code::ok), xml.finish()};
}

// The first failing test decides the code, so their order shows in the replies. The id, time,
// enabled flag and remark are left to record_change. replaced is the stored record a modify will
// overwrite, or null for a new one.
Service::CheckedRecord Service::check_record(const Domain &domain, const RecordInput &input, const Record *replaced) {
    CheckedRecord checked;
    Record &out = checked.record;
    const auto refuse = [&checked](std::string_view refusal) {
        checked.refusal = refusal;
        return checked;
    };
    out.name = ascii_lower(input.sub_domain);
    if (!is_sub_domain(out.name))
        return refuse(code::bad_sub_domain);
    if (!is_known_record_type(input.type))
        return refuse(code::unknown_type);
    if (!is_known_line(input.line))
        return refuse(code::unknown_line);
    if (input.type == "NS" && out.name == "@")
        return refuse(code::ns_at_apex);
    if (!is_record_value(input.type, input.value))
        return refuse(code::bad_value);
    const auto ttl = parse_whole_number(input.ttl);
    // A TTL of 1 is refused, 2 is the lowest taken; the upper end is 2^31 - 1, the largest TTL DNS
    // allows.
    if (!ttl || *ttl <= 1 || *ttl > 2147483647)
        return refuse(code::bad_ttl);
    // Types other than MX store 0, whatever mx the request sent.
    std::uint64_t mx = 0;
    if (input.type == "MX") {
        const auto priority = parse_whole_number(input.mx);
        if (!priority || *priority < 1 || *priority > 20)
            return refuse(code::bad_mx);
        mx = *priority;
    }
    // Records clash only on the same name and line: two A records for www with different values
    // may stand together, but a CNAME beside them may not. The replaced record is skipped, or a
    // modify of the TTL alone would clash with itself. Disabled records count too.
    for (const StoredRecord &stored : domain.records) {
        const Record &other = *stored;
        if (&other == replaced || other.name != out.name || other.line != input.line)
            continue;
        const bool same = other.type == input.type && other.value == input.value;
        const bool cname_clash = other.type == "CNAME" || input.type == "CNAME";
        if (same || cname_clash)
            return refuse(code::record_conflict);
    }
    out.type = input.type;
    out.line = input.line;
    out.value = input.value;
    out.mx = std::to_string(mx);
    // Written back from the parsed number, so 0600 is kept as 600.
    out.ttl = std::to_string(*ttl);
    return checked;
}

ApiReply Service::record_create(const std::string &account, const FormFields &fields) {
    return record_change(account, fields, false);
}

ApiReply Service::record_modify(const std::string &account, const FormFields &fields) {
    return record_change(account, fields, true);
}

ApiReply Service::record_change(const std::string &account, const FormFields &fields, bool modify) {
    const FoundDomain found = find_domain(account, fields.get("domain_id"), code::bad_domain);
    if (!found.domain)
        return status_only(found.refusal);
    Domain &domain = *found.domain;
    StoredRecord *replaced = nullptr;
    // replaced stays null for a create, and the steps below tell the two cases apart by it.
    if (modify && !(replaced = find_record(domain, fields.get("record_id"))))
        return status_only(code::no_such_record);
    // A modify adds no record, so it still works in a full domain.
    if (!modify && domain.records.size() >= m_limits.records_per_domain)
        return status_only(code::record_limit);
    const RecordInput input{fields.get("sub_domain"), fields.get("record_type"), fields.get("record_line"),
                            fields.get("value"),      fields.get("mx"),          fields.get("ttl")};
    CheckedRecord checked = check_record(domain, input, replaced ? replaced->get() : nullptr);
    if (!checked.refusal.empty())
        return status_only(checked.refusal);
    Record &record = checked.record;
    record.updated_on = now();
    std::uint64_t next_record_id = m_zones.next_record_id;
    // A modify carries over what the request does not set here: a disabled record stays disabled.
    if (replaced) {
        record.id = (*replaced)->id;
        record.enabled = (*replaced)->enabled;
        record.remark = (*replaced)->remark;
    } else {
        record.id = next_record_id++;
    }
    if (m_state && !m_state->put_record(domain.id, record, next_record_id))
        return not_kept();
    m_zones.next_record_id = next_record_id;
    domain.updated_on = record.updated_on;
    // A create appends an empty slot, filled on the next line while the lock is still held; a
    // modify reuses its slot, so the record keeps its place in the list. The reply then reads the
    // stored record, as the local one was moved from.
    StoredRecord &slot = replaced ? *replaced : domain.records.emplace_back();
    slot = std::make_shared<const Record>(std::move(record));
    const Record &stored = *slot;
    note_change(&domain);
    ReplyXml xml = success();
    xml.open("record");
    xml.element("id", std::to_string(stored.id));
    xml.element("name", stored.name);
    xml.element("status", stored.enabled ? "enable" : "disable");
    return {std::string(code::ok), xml.finish()};
}

ApiReply Service::record_remove(const std::string &account, const FormFields &fields) {
    const FoundDomain found = find_domain(account, fields.get("domain_id"), code::no_such_domain);
    if (!found.domain)
        return status_only(found.refusal);
    Domain &domain = *found.domain;
    const StoredRecord *record = find_record(domain, fields.get("record_id"));
    if (!record)
        return status_only(code::no_such_record);
    // Taken once, so that the file and memory get the same time.
    const long long changed = now();
    if (m_state && !m_state->remove_record(domain.id, (*record)->id, changed))
        return not_kept();
    // The slot's distance from the start of the vector is its index: the third slot gives 2.
    domain.records.erase(domain.records.begin() + (record - domain.records.data()));
    domain.updated_on = changed;
    note_change(&domain);
    return status_only(code::ok);
}

ApiReply Service::record_status(const std::string &account, const FormFields &fields) {
    const FoundDomain found = find_domain(account, fields.get("domain_id"), code::no_such_domain);
    if (!found.domain)
        return status_only(found.refusal);
    Domain &domain = *found.domain;
    StoredRecord *record = find_record(domain, fields.get("record_id"));
    if (!record)
        return status_only(code::no_such_record);
    const std::string &status = fields.get("status");
    if (status != "enable" && status != "disable")
        return status_only(code::bad_status);
    // The stored record is const, so the change is made on a copy, dropped if the write fails.
    // Enabling needs no new conflict check, since check_record counts disabled records as well.
    Record changed = **record;
    changed.enabled = status == "enable";
    changed.updated_on = now();
    if (m_state && !m_state->put_record(domain.id, changed, m_zones.next_record_id))
        return not_kept();
    domain.updated_on = changed.updated_on;
    *record = std::make_shared<const Record>(std::move(changed));
    note_change(&domain);
    return status_only(code::ok);
}

} // namespace vexora::sandbox
