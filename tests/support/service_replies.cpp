/*
 * Builds XML replies by appending to one string, in the layout the caller picks. ReplyWriter's
 * constructor opens the root element, write_status adds the status, a listing then adds its
 * preamble and entries through list_reply, and finish() closes the root and hands the text over.
 * In the broken layout one call to element_or_cut ends the text, and the cut flag it sets keeps
 * its callers from appending anything after it. The overloads that take a vector wrap it in a
 * lookup by index and pass that to the counted ones.
 */
#include "service_replies.h"

#include "api/record_choices.h"

namespace vexora::test {
namespace {

// Writes elements in the chosen layout; `broken` stops at the first call to cut().
class ReplyWriter {
public:
    // The root is opened here, so the depth is 1 from the start and the status element is indented
    // by four blanks.
    explicit ReplyWriter(ReplyLayout layout) : m_layout(layout) {
        m_out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
        line_break();
        open("vexora");
    }

    void open(std::string_view tag) {
        indent();
        append_tag("<", tag);
        line_break();
        // Raised only after the start tag is out, while close() lowers it before writing, so both
        // tags of an element stand at the same indent.
        ++m_depth;
    }
    void close(std::string_view tag) {
        --m_depth;
        indent();
        append_tag("</", tag);
        line_break();
    }
    void element(std::string_view tag, std::string_view value) {
        indent();
        append_tag("<", tag);
        m_out += value;
        append_tag("</", tag);
        line_break();
    }
    // The start of an element and its value, where a broken reply ends; false then.
    bool element_or_cut(std::string_view tag, std::string_view value, bool last) {
        // Only the element marked last is cut, and only in the broken layout. With three domains,
        // the ids of entries 0 and 1 are written whole and the text ends in the id of entry 2.
        if (m_layout != ReplyLayout::broken || !last) {
            element(tag, value);
            return true;
        }
        indent();
        append_tag("<", tag);
        m_out += value;
        // finish() reads this flag to leave out the root's end tag as well.
        m_cut = true;
        return false;
    }
    bool cut() const { return m_cut; }
    void raw(std::string_view text) { m_out += text; }
    void reserve(size_t bytes) { m_out.reserve(bytes); }

    std::string finish() {
        if (!m_cut)
            close("vexora");
        // The buffer is moved out, so the writer is spent after this call.
        return std::move(m_out);
    }

private:
    void append_tag(std::string_view start, std::string_view tag) {
        m_out += start;
        m_out += tag;
        m_out += '>';
    }
    void indent() {
        if (m_layout != ReplyLayout::compact)
            m_out.append(4 * m_depth, ' ');
    }
    void line_break() {
        if (m_layout != ReplyLayout::compact)
            m_out += '\n';
    }

    ReplyLayout m_layout;
    std::string m_out;
    size_t m_depth = 0;
    bool m_cut = false;
};

// The status element; false when a broken reply ends in it.
bool write_status(ReplyWriter &w, std::string_view code, bool cut_here) {
    w.open("status");
    // On a cut the status element stays open, and the false return tells the caller to add nothing
    // more.
    if (!w.element_or_cut("code", code, cut_here))
        return false;
    w.element("message", code == "1" ? "Action completed successful" : "Action failed");
    w.element("created_at", "2026-01-05 10:00:00");
    w.close("status");
    return true;
}

void write_domain(ReplyWriter &w, const DomainEntry &d, bool last) {
    w.open("item");
    // The item is left open after a cut; list_reply learns of it from cut(), as this function
    // returns nothing.
    if (!w.element_or_cut("id", d.id, last))
        return;
    w.element("name", d.name);
    w.element("grade", "free");
    w.element("status", d.status);
    w.element("ext_status", "");
    w.element("records", d.records);
    w.element("group_id", d.group_id);
    w.element("created_on", "2026-01-05 10:00:00");
    w.close("item");
}

void write_record(ReplyWriter &w, const RecordEntry &r, bool last) {
    w.open("item");
    if (!w.element_or_cut("id", r.id, last))
        return;
    w.element("name", r.name);
    w.element("line", r.line);
    w.element("type", r.type);
    w.element("ttl", r.ttl);
    w.element("value", r.value);
    w.element("mx", r.mx);
    w.element("enabled", r.enabled);
    w.element("status", r.enabled == "1" ? "enable" : "disable");
    w.element("remark", "");
    w.element("updated_on", "2026-01-05 10:00:00");
    w.close("item");
}

// The status, what the listing says of itself, then the list element with its entries.
template <class Entry>
std::string list_reply(size_t count, const std::function<Entry(size_t)> &entry, ReplyLayout layout,
                       std::string_view code, const std::function<void(ReplyWriter &)> &preamble,
                       std::string_view list_tag, void (*write)(ReplyWriter &, const Entry &, bool)) {
    ReplyWriter w(layout);
    // A rough size, to spare repeated growth: 1000 entries reserve 400,400 bytes. A longer reply
    // still fits, as the string grows.
    w.reserve(400 * count + 400);
    // An empty list has no entry to be cut in, so its broken form ends in the status code, before
    // the preamble.
    if (!write_status(w, code, count == 0))
        return w.finish();
    preamble(w);
    w.open(list_tag);
    // Entries are asked for in rising order, once each, and dropped once written, so only one
    // exists at a time beside the reply.
    for (size_t i = 0; i < count && !w.cut(); ++i)
        write(w, entry(i), i + 1 == count);
    if (!w.cut())
        w.close(list_tag);
    return w.finish();
}

} // namespace

std::string cdata(std::string_view text) {
    std::string out = "<![CDATA[";
    out += text;
    return out + "]]>";
}

std::string code_reply(std::string_view code, std::string_view rest, ReplyLayout layout) {
    ReplyWriter w(layout);
    // The cut is always allowed here, so a broken reply ends in the code and `rest` is left out.
    if (write_status(w, code, true))
        w.raw(rest);
    return w.finish();
}

std::string domain_list_reply(size_t count, const std::function<DomainEntry(size_t)> &domain, ReplyLayout layout,
                              std::string_view code) {
    // The total is the count asked for, also in a broken reply whose last entry is incomplete.
    auto total = [count](ReplyWriter &w) {
        w.open("info");
        w.element("domain_total", std::to_string(count));
        w.close("info");
    };
    return list_reply<DomainEntry>(count, domain, layout, code, total, "domains", write_domain);
}

std::string record_list_reply(size_t count, const std::function<RecordEntry(size_t)> &record, ReplyLayout layout,
                              std::string_view code) {
    auto domain = [](ReplyWriter &w) {
        w.open("domain");
        w.element("id", "1001");
        w.element("name", "example.cn");
        w.close("domain");
    };
    return list_reply<RecordEntry>(count, record, layout, code, domain, "records", write_record);
}

std::string domain_list_reply(const std::vector<DomainEntry> &domains, ReplyLayout layout, std::string_view code) {
    // The lookup refers to the caller's vector without copying it as a whole; it is used only
    // during this call, with indices below its size.
    return domain_list_reply(
        domains.size(), [&](size_t i) { return domains[i]; }, layout, code);
}

std::string record_list_reply(const std::vector<RecordEntry> &records, ReplyLayout layout, std::string_view code) {
    return record_list_reply(
        records.size(), [&](size_t i) { return records[i]; }, layout, code);
}

DomainEntry numbered_domain(size_t i) {
    // Entry 5 has id 1000005, is paused since 5 % 3 is 2, and has 5 records and group 3.
    return {std::to_string(1'000'000 + i), "domain" + std::to_string(i) + ".example.cn",
            i % 3 == 2 ? "pause" : "enable", std::to_string(i % 50), std::to_string(i % 3 + 1)};
}

RecordEntry numbered_record(size_t i) {
    // A, CNAME, MX and TXT; 默认, 电信, 联通 and 移动.
    static constexpr size_t choices[] = {0, 1, 2, 5};
    const size_t kind = i % 4;
    std::string value;
    if (kind == 0)
        value = "192.0." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
    else if (kind == 3)
        value = "v=spf1 include:spf" + std::to_string(i) + ".example.cn ~all";
    else
        value = "host" + std::to_string(i) + ".example.cn.";
    return {std::to_string(20'000'000 + i),
            "host" + std::to_string(i),
            cdata(record_lines[choices[kind]]),
            std::string(record_types[choices[kind]]),
            "600",
            cdata(value),
            kind == 2 ? "10" : "0",
            kind == 3 ? "0" : "1"};
}

} // namespace vexora::test
