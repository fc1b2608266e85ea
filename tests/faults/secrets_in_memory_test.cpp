// After an exchange, no form-encoded copy of the password is left anywhere in the process's
// writable memory: not in a buffer that grew, not in what libcurl copied to send. The server is
// another process (the sandbox), so its buffers are not searched.
#include "address_sanitizer.h"
#include "fault_fixture.h"
#include "sandbox_process.h"

#include <fstream>
#include <sstream>

namespace vexora::test {
namespace {

// The needle is held masked, so the search never finds its own copy.
constexpr unsigned char mask = 0x5A;

std::string masked(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(c ^ mask);
    return out;
}

// The places in the process's private writable mappings where the masked needle stands unmasked.
std::vector<std::string> find_in_memory(const std::string &masked_needle) {
    std::vector<std::string> found;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    std::vector<std::pair<std::pair<uintptr_t, uintptr_t>, std::string>> regions;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, name;
        fields >> range >> perms >> offset >> device >> inode;
        std::getline(fields, name);
        if (perms.size() < 4 || perms[0] != 'r' || perms[1] != 'w' || perms[3] != 'p')
            continue;
        const size_t dash = range.find('-');
        const uintptr_t begin = std::stoull(range.substr(0, dash), nullptr, 16);
        const uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        regions.push_back({{begin, end}, name});
    }
    const auto first = static_cast<unsigned char>(masked_needle[0] ^ mask);
    for (const auto &[range, name] : regions) {
        const auto *p = reinterpret_cast<const unsigned char *>(range.first);
        const size_t size = range.second - range.first;
        for (size_t at = 0; at + masked_needle.size() <= size; ++at) {
            if (p[at] != first)
                continue;
            size_t i = 1;
            while (i < masked_needle.size() && (p[at + i] ^ mask) == static_cast<unsigned char>(masked_needle[i]))
                ++i;
            if (i == masked_needle.size())
                found.push_back(name.empty() ? "(anonymous)" : name);
        }
    }
    return found;
}

// The passwords are written one character up, so no literal or copy of the test holds them.
std::string unshifted(std::string_view shifted) {
    std::string raw(shifted);
    for (char &c : raw)
        c = static_cast<char>(c - 1);
    return raw;
}

std::string masked_raw(std::string_view shifted) {
    std::string raw = unshifted(shifted);
    std::string out = masked(raw);
    wipe(raw);
    return out;
}

std::string masked_encoded(std::string_view shifted) {
    std::string raw = unshifted(shifted);
    std::string encoded = form_encode(raw);
    std::string out = masked(encoded);
    wipe(raw);
    wipe(encoded);
    return out;
}

void log_in_as(std::string_view shifted) {
    std::string raw = unshifted(shifted);
    client_state().set_credentials("user@example.cn", raw);
    wipe(raw);
}

void exchange_everything() {
    RowTable table;
    fetch_domain_list(table);    // a connection that is kept
    create_domain("example.cn"); // a connection of its own
    list_records("1", table);
}

class SecretsInMemory : public FaultTest {};

TEST_F(SecretsInMemory, NoFormEncodedPasswordOutlivesItsExchanges) {
#ifndef __linux__
    GTEST_SKIP() << "reads /proc/self/maps";
#endif
    if (address_sanitizer)
        GTEST_SKIP() << "the sanitizer's shadow memory is too large to search";
    SandboxProcess sandbox;
    set_api_base_address(sandbox.base_url());
    // "Old!Secret#" and "New!Secret#", long enough for the heap: "!" and "#" are encoded, so the
    // raw password the client state holds is no match for its encoded form.
    const std::string old_password = "Pme\"Tfdsfu$" + std::string(100, 'b');
    const std::string new_password = "Ofx\"Tfdsfu$" + std::string(100, 'c');
    const std::string old_encoded = masked_encoded(old_password), new_encoded = masked_encoded(new_password);
    const std::string old_raw = masked_raw(old_password);

    // The search finds a copy that is there, and the needles left none.
    {
        std::string raw = unshifted(old_password);
        std::string planted = form_encode(raw);
        EXPECT_EQ(find_in_memory(old_encoded).size(), 1u);
        wipe(planted);
        wipe(raw);
    }
    for (const std::string *needle : {&old_encoded, &new_encoded, &old_raw})
        EXPECT_TRUE(find_in_memory(*needle).empty());

    log_in_as(old_password);
    exchange_everything();
    log_in_as(new_password);
    exchange_everything();
    struct Case {
        const char *what;
        const std::string &needle;
    };
    for (const Case &c : {Case{"the old password, encoded", old_encoded}, Case{"the new one, encoded", new_encoded},
                          Case{"the old one as typed", old_raw}}) {
        const std::vector<std::string> left = find_in_memory(c.needle);
        EXPECT_TRUE(left.empty()) << c.what << ": " << left.size() << " copies, the first in "
                                  << (left.empty() ? "" : left.front());
    }
}

} // namespace
} // namespace vexora::test
