#pragma once
// Replies as the service writes them: an XML declaration, two blanks of indentation per level,
// one element per line, the status (code, message) first.

#include <string>
#include <string_view>
#include <vector>

namespace vexora::sandbox {

class ReplyXml {
public:
    ReplyXml(std::string_view code, std::string_view message);

    void open(std::string_view name);
    void close();
    // Text content with &, < and > escaped.
    void element(std::string_view name, std::string_view text);
    // Content in a character-data section; a "]]>" inside is split across two sections.
    void cdata_element(std::string_view name, std::string_view text);
    // Closes what is open and hands out the document.
    std::string finish();

private:
    void indent();
    std::string m_text;
    std::vector<std::string> m_open;
};

// "2024-05-01 08:30:00" in UTC.
std::string format_time(long long seconds_since_epoch);

} // namespace vexora::sandbox
