#pragma once
// The core pointed at a real sandbox process, logged in with its demo account.

#include "api/call_api.h"
#include "api/client_state.h"
#include "api/list_domains.h"
#include "api/list_records.h"
#include "api/program_lifetime.h"
#include "api/result_code.h"
#include "api/row_table.h"
#include "sandbox_process.h"
#include "test_pki.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace vexora::test {

// The id (column 0) of the first row whose cell in the column equals the text; "" when none.
inline std::string id_where(const RowTable &table, int column, const std::string &text) {
    for (const auto &row : table.rows())
        if (row.size() > static_cast<size_t>(column) && row[column] == text)
            return row[0];
    return {};
}

// The lists as the client fetches them, each expected to arrive.
inline RowTable listed_domains() {
    RowTable table;
    EXPECT_TRUE(list_domains(table));
    return table;
}
inline RowTable listed_records(const std::string &domain_id) {
    RowTable table;
    EXPECT_TRUE(list_records(domain_id, table));
    return table;
}

// What the sandbox prints (both streams) when started with the arguments (a shell's words), and
// its wait status; for the runs that end before it listens (one that does not is stopped after
// 20 s, with status 124).
inline std::string run_sandbox(const std::string &args, int &status) {
    std::string output;
    FILE *pipe = popen(("timeout 20 " + std::string(VEXORA_SANDBOX_PATH) + " " + args + " 2>&1").c_str(), "r");
    char buffer[4096];
    for (size_t n; pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    status = pipe ? pclose(pipe) : -1;
    return output;
}

class SandboxTest : public ::testing::Test {
protected:
    // One sandbox for every test of a suite (ctest runs each test alone, so none may rely on another).
    static void SetUpTestSuite() { sandbox = std::make_unique<SandboxProcess>(); }
    static void TearDownTestSuite() { sandbox.reset(); }

    void SetUp() override {
        objects.emplace(CoreDumps::allowed);
        TestPki::trust_in_transport();
        set_api_base_address(sandbox->base_url());
        log_in_as_demo();
    }
    void TearDown() override { objects.reset(); }

    static void log_in(const std::string &account, const std::string &password) {
        client_state().account = account;
        client_state().password = password;
    }
    static void log_in_as_demo() { log_in(sandbox->account(), sandbox->password()); }
    static void log_in_as_other() { log_in(SandboxProcess::other_account(), SandboxProcess::other_password()); }

    static std::string code_of(const std::string &method, const std::vector<FormField> &fields = {}) {
        return read_result_code(call_api(method, fields));
    }

    static inline std::unique_ptr<SandboxProcess> sandbox;
    std::optional<ProgramLifetime> objects;
};

} // namespace vexora::test
