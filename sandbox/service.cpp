#include "service.h"

#include "name_rules.h"
#include "reply_xml.h"

#include <algorithm>
#include <ctime>

namespace vexora::sandbox {
namespace {

// Codes outside the client's tables, for faults it has no text of its own for.
constexpr std::string_view code_unknown_type = "20";
constexpr std::string_view code_unknown_line = "21";
constexpr std::string_view code_bad_status = "22";

std::string_view message_of(std::string_view code) {
    static const std::map<std::string_view, std::string_view> messages{
        {"1", "Action completed successful"},
        {"-1", "Login failed: wrong e-mail address or password"},
        {"4", "Invalid domain or domain id"},
        {"5", "Domain not found or already exists"},
        {"6", "Not the owner of the domain"},
        {"7", "Record not found"},
        {"8", "Invalid sub domain"},
        {"9", "Invalid record value"},
        {"10", "NS records cannot be set on @"},
        {"11", "TTL must be a whole number greater than 1"},
        {"12", "MX priority must be a whole number from 1 to 20"},
        {"13", "Duplicate record, or a conflict with a CNAME record"},
        {code_unknown_type, "Unknown record type"},
        {code_unknown_line, "Unknown record line"},
        {code_bad_status, "Status must be enable or disable"},
    };
    const auto found = messages.find(code);
    return found == messages.end() ? "Unknown error" : found->second;
}

ApiReply status_only(std::string_view code) {
    ReplyXml xml(code, message_of(code));
    return {std::string(code), xml.finish()};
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

std::uint64_t Service::add_domain(std::string name, const std::string &owner, std::string status) {
    std::lock_guard lock(m_mutex);
    Domain domain;
    domain.id = m_next_domain_id++;
    domain.name = std::move(name);
    domain.owner = owner;
    domain.status = std::move(status);
    domain.created_on = domain.updated_on = now();
    const std::uint64_t id = domain.id;
    m_domains.emplace(id, std::move(domain));
    return id;
}

void Service::add_record(std::uint64_t domain_id, const RecordInput &input, bool enabled, std::string remark) {
    std::lock_guard lock(m_mutex);
    Domain &domain = m_domains.at(domain_id);
    Record record{m_next_record_id++, ascii_lower(input.sub_domain),
                  input.type,         input.line,
                  input.value,        input.type == "MX" ? input.mx : "0",
                  input.ttl,          enabled,
                  std::move(remark),  now()};
    domain.records.push_back(std::move(record));
}

bool Service::is_method(std::string_view path) {
    for (const char *method : {"Domain.List", "Domain.Create", "Domain.Remove", "Record.List", "Record.Create",
                               "Record.Modify", "Record.Remove", "Record.Status"})
        if (path == method)
            return true;
    return false;
}

ApiReply Service::answer(std::string_view path, const FormFields &fields) {
    std::lock_guard lock(m_mutex);
    const std::string &account = fields.get("login_email");
    const auto known = m_passwords.find(account);
    if (account.empty() || known == m_passwords.end() || known->second != fields.get("login_password"))
        return status_only("-1");
    if (path == "Domain.List")
        return domain_list(account);
    if (path == "Domain.Create")
        return domain_create(account, fields);
    if (path == "Domain.Remove")
        return domain_remove(account, fields);
    if (path == "Record.List")
        return record_list(account, fields);
    if (path == "Record.Create")
        return record_change(account, fields, false);
    if (path == "Record.Modify")
        return record_change(account, fields, true);
    if (path == "Record.Remove")
        return record_remove(account, fields);
    return record_status(account, fields);
}

std::string Service::find_domain(const std::string &account, const std::string &id, std::string_view missing_code,
                                 Domain *&domain) {
    const auto number = parse_whole_number(id);
    if (!number)
        return std::string(missing_code);
    const auto found = m_domains.find(*number);
    if (found == m_domains.end())
        return "5";
    if (found->second.owner != account)
        return "6";
    domain = &found->second;
    return "1";
}

Record *Service::find_record(Domain &domain, const std::string &id) {
    const auto number = parse_whole_number(id);
    if (!number)
        return nullptr;
    const auto found = std::find_if(domain.records.begin(), domain.records.end(),
                                    [&](const Record &record) { return record.id == *number; });
    return found == domain.records.end() ? nullptr : &*found;
}

ApiReply Service::domain_list(const std::string &account) {
    ReplyXml xml("1", message_of("1"));
    int total = 0;
    for (const auto &[id, domain] : m_domains)
        total += domain.owner == account;
    xml.open("info");
    xml.element("domain_total", std::to_string(total));
    xml.close();
    xml.open("domains");
    for (const auto &[id, domain] : m_domains)
        if (domain.owner == account)
            write_domain(xml, domain);
    return {"1", xml.finish()};
}

ApiReply Service::domain_create(const std::string &account, const FormFields &fields) {
    const std::string name = ascii_lower(fields.get("domain"));
    if (!is_domain_name(name))
        return status_only("4");
    for (const auto &[id, domain] : m_domains)
        if (domain.name == name)
            return status_only("5");
    Domain domain;
    domain.id = m_next_domain_id++;
    domain.name = name;
    domain.owner = account;
    domain.created_on = domain.updated_on = now();
    for (const char *server : {"ns1.vexora.example.", "ns2.vexora.example."})
        domain.records.push_back({m_next_record_id++, "@", "NS", "默认", server, "0", "86400", true, {}, now()});
    ReplyXml xml("1", message_of("1"));
    xml.open("domain");
    xml.element("id", std::to_string(domain.id));
    xml.element("punycode", domain.name);
    xml.element("domain", domain.name);
    xml.close();
    m_domains.emplace(domain.id, std::move(domain));
    return {"1", xml.finish()};
}

ApiReply Service::domain_remove(const std::string &account, const FormFields &fields) {
    Domain *domain = nullptr;
    const std::string code = find_domain(account, fields.get("domain_id"), "4", domain);
    if (code == "1")
        m_domains.erase(domain->id);
    return status_only(code);
}

ApiReply Service::record_list(const std::string &account, const FormFields &fields) {
    Domain *domain = nullptr;
    const std::string code = find_domain(account, fields.get("domain_id"), "4", domain);
    if (code != "1")
        return status_only(code);
    ReplyXml xml("1", message_of("1"));
    xml.open("domain");
    xml.element("id", std::to_string(domain->id));
    xml.element("name", domain->name);
    xml.element("grade", domain->grade);
    xml.element("owner", domain->owner);
    xml.close();
    xml.open("info");
    xml.element("record_total", std::to_string(domain->records.size()));
    xml.close();
    xml.open("records");
    for (const Record &record : domain->records)
        write_record(xml, record);
    return {"1", xml.finish()};
}

std::string Service::check_record(const Domain &domain, const RecordInput &input, const Record *replaced, Record &out) {
    out.name = ascii_lower(input.sub_domain);
    if (!is_sub_domain(out.name))
        return "8";
    if (!is_known_record_type(input.type))
        return std::string(code_unknown_type);
    if (!is_known_line(input.line))
        return std::string(code_unknown_line);
    if (input.type == "NS" && out.name == "@")
        return "10";
    if (!is_record_value(input.type, input.value))
        return "9";
    const auto ttl = parse_whole_number(input.ttl);
    if (!ttl || *ttl <= 1 || *ttl > 2147483647)
        return "11";
    std::string mx = "0";
    if (input.type == "MX") {
        const auto priority = parse_whole_number(input.mx);
        if (!priority || *priority < 1 || *priority > 20)
            return "12";
        mx = std::to_string(*priority);
    }
    for (const Record &other : domain.records) {
        if (&other == replaced || other.name != out.name || other.line != input.line)
            continue;
        const bool same = other.type == input.type && other.value == input.value;
        const bool cname_clash = other.type == "CNAME" || input.type == "CNAME";
        if (same || cname_clash)
            return "13";
    }
    out.type = input.type;
    out.line = input.line;
    out.value = input.value;
    out.mx = mx;
    out.ttl = std::to_string(*ttl);
    return "1";
}

ApiReply Service::record_change(const std::string &account, const FormFields &fields, bool modify) {
    Domain *domain = nullptr;
    if (std::string code = find_domain(account, fields.get("domain_id"), "4", domain); code != "1")
        return status_only(code);
    Record *replaced = nullptr;
    if (modify && !(replaced = find_record(*domain, fields.get("record_id"))))
        return status_only("7");
    const RecordInput input{fields.get("sub_domain"), fields.get("record_type"), fields.get("record_line"),
                            fields.get("value"),      fields.get("mx"),          fields.get("ttl")};
    Record record;
    if (std::string code = check_record(*domain, input, replaced, record); code != "1")
        return status_only(code);
    record.updated_on = domain->updated_on = now();
    if (replaced) {
        record.id = replaced->id;
        record.enabled = replaced->enabled;
        record.remark = std::move(replaced->remark);
        *replaced = std::move(record);
    } else {
        record.id = m_next_record_id++;
        domain->records.push_back(std::move(record));
    }
    const Record &stored = replaced ? *replaced : domain->records.back();
    ReplyXml xml("1", message_of("1"));
    xml.open("record");
    xml.element("id", std::to_string(stored.id));
    xml.element("name", stored.name);
    xml.element("status", stored.enabled ? "enable" : "disable");
    return {"1", xml.finish()};
}

ApiReply Service::record_remove(const std::string &account, const FormFields &fields) {
    Domain *domain = nullptr;
    if (std::string code = find_domain(account, fields.get("domain_id"), "5", domain); code != "1")
        return status_only(code);
    const Record *record = find_record(*domain, fields.get("record_id"));
    if (!record)
        return status_only("7");
    domain->records.erase(domain->records.begin() + (record - domain->records.data()));
    domain->updated_on = now();
    return status_only("1");
}

ApiReply Service::record_status(const std::string &account, const FormFields &fields) {
    Domain *domain = nullptr;
    if (std::string code = find_domain(account, fields.get("domain_id"), "5", domain); code != "1")
        return status_only(code);
    Record *record = find_record(*domain, fields.get("record_id"));
    if (!record)
        return status_only("7");
    const std::string &status = fields.get("status");
    if (status != "enable" && status != "disable")
        return status_only(code_bad_status);
    record->enabled = status == "enable";
    record->updated_on = domain->updated_on = now();
    return status_only("1");
}

} // namespace vexora::sandbox
