/*
 * Builds one XML reply in a string, with a stack of the names of elements still open. The
 * constructor writes the finished status block and leaves the root open, so what a caller adds
 * next lands inside it, until finish() unwinds the stack. Only text content is escaped; element
 * names go in as given.
 */
#include "reply_xml.h"

#include <ctime>

namespace vexora::sandbox {

ReplyXml::ReplyXml(std::string_view code, std::string_view message) {
    m_text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    open("dnsapi");
    open("status");
    element("code", code);
    element("message", message);
    element("created_at", format_time(std::time(nullptr)));
    close();
}

void ReplyXml::indent() {
    m_text.append(2 * m_open.size(), ' ');
}

void ReplyXml::open(std::string_view name) {
    indent();
    m_text.append("<").append(name).append(">\n");
    m_open.emplace_back(name);
}

void ReplyXml::close() {
    // Needs an open element, since back() on an empty vector is undefined. The name comes off
    // before indent() so that the end tag lines up with its start tag.
    const std::string name = std::move(m_open.back());
    m_open.pop_back();
    indent();
    m_text.append("</").append(name).append(">\n");
}

void ReplyXml::element(std::string_view name, std::string_view text) {
    indent();
    m_text.append("<").append(name).append(">");
    for (const char c : text) {
        switch (c) {
        case '&':
            m_text += "&amp;";
            break;
        case '<':
            m_text += "&lt;";
            break;
        case '>':
            m_text += "&gt;";
            break;
        default:
            m_text += c;
        }
    }
    m_text.append("</").append(name).append(">\n");
}

void ReplyXml::cdata_element(std::string_view name, std::string_view text) {
    indent();
    m_text.append("<").append(name).append("><![CDATA[");
    // Each cut falls before the ">", so "a]]>b" becomes "<![CDATA[a]]]]><![CDATA[>b]]>".
    for (size_t at; (at = text.find("]]>")) != std::string_view::npos; text.remove_prefix(at + 2))
        m_text.append(text.substr(0, at + 2)).append("]]><![CDATA[");
    m_text.append(text).append("]]></").append(name).append(">\n");
}

std::string ReplyXml::finish() {
    while (!m_open.empty())
        close();
    // Moves the text out, so the object is spent afterwards.
    return std::move(m_text);
}

std::string format_time(long long seconds_since_epoch) {
    const std::time_t t = static_cast<std::time_t>(seconds_since_epoch);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

} // namespace vexora::sandbox
