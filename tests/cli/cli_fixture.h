#pragma once
// A scripted service for the command-line tool: replies by method path, requests recorded.

#include "cli_process.h"
#include "scratch_folder.h"
#include "scripted_server.h"
#include "service_replies.h"
#include "test_pki.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vexora::test {

inline const std::string account = "user@example.com";
inline const std::string password = "p&ss word";
// The body's common part for those credentials.
inline const std::string common_body = "login_email=user%40example.com&login_password=p%26ss+word&format=xml";

class ScriptedCli : public ::testing::Test {
protected:
    ScriptedCli() {
        server.script([this](const RawRequest &request) {
            std::lock_guard<std::mutex> guard(m_mutex);
            ScriptedReply reply;
            const auto found = m_replies.find(request.path);
            if (found == m_replies.end() || found->second.empty()) {
                reply.fault = ScriptedReply::Fault::close_without_reply;
                return reply;
            }
            size_t &turn = m_turns[request.path];
            reply.body = found->second[std::min(turn, found->second.size() - 1)];
            ++turn;
            return reply;
        });
    }

    // The method answers these bodies in turn, the last one repeated; a method never scripted
    // gets no reply at all.
    void answer(const std::string &method, std::vector<std::string> bodies) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_replies["/" + method] = std::move(bodies);
        m_turns["/" + method] = 0;
    }

    Environment environment() const {
        return {{"VEXORA_API_BASE_ADDRESS", server.base_url()},
                {"VEXORA_CA_BUNDLE", TestPki::shared().ca_file()},
                {"VEXORA_ACCOUNT", account},
                {"VEXORA_PASSWORD", password}};
    }

    CliRun run(const std::vector<std::string> &arguments, const Environment &extra = {},
               const std::string &standard_input = {}) {
        return run(arguments, extra, CliStart{standard_input, false, false, folder.path().string()});
    }
    CliRun run(const std::vector<std::string> &arguments, const Environment &extra, const CliStart &start) {
        Environment env = environment();
        for (const auto &[name, value] : extra)
            env[name] = value;
        return run_cli(arguments, env, start);
    }

    // The paths of the requests so far, in order.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const RawRequest &request : server.requests())
            out.push_back(request.path);
        return out;
    }

    // The CLI's working folder, where apply and remove-domain write their snapshots.
    ScratchFolder folder;

private:
    std::mutex m_mutex;
    std::map<std::string, std::vector<std::string>> m_replies;
    std::map<std::string, size_t> m_turns;

protected:
    // Last, so that it stops before the script's state goes.
    ScriptedServer server;
};

} // namespace vexora::test
