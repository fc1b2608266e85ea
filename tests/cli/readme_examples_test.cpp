// The README's command-line examples, run as written against the sandbox, so they cannot drift.

#include "sandbox_process.h"
#include "scratch_folder.h"
#include "test_pki.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

namespace vexora::test {
namespace {

// The fenced block after the marker line.
std::string example_block() {
    // If the README can't be opened, nothing is streamed in, the marker search fails and the
    // caller gets an empty string.
    std::ifstream readme(VEXORA_README);
    std::stringstream text;
    text << readme.rdbuf();
    const std::string all = text.str();
    const size_t marker = all.find("<!-- README example:");
    if (marker == std::string::npos)
        return {};
    const size_t open = all.find("```\n", marker);
    // The search starts 4 characters on, past the opening fence and its newline. If no opening
    // fence was found, open + 4 wraps to 3, which is harmless because the test below rejects that
    // case.
    const size_t close = all.find("\n```", open + 4);
    if (open == std::string::npos || close == std::string::npos)
        return {};
    // The length keeps the newline before the closing fence: with open at 10 and close at 30, it
    // copies 17 characters, 14 to 30.
    return all.substr(open + 4, close - open - 3);
}

struct PipeClose {
    void operator()(std::FILE *pipe) const { pclose(pipe); }
};

TEST(ReadmeExamples, RunAsWrittenAgainstTheSandbox) {
    const std::string block = example_block();
    ASSERT_FALSE(block.empty()) << "no example block in " << VEXORA_README;
    SandboxProcess sandbox;
    ScratchFolder folder;
    // The temporary stream is destroyed at the end of this statement, so the script is flushed and
    // closed before bash reads it.
    std::ofstream(folder.path() / "examples.sh") << block;

    // What the README's setup lines export.
    setenv("VEXORA_API_BASE_ADDRESS", sandbox.base_url().c_str(), 1);
    setenv("VEXORA_CA_BUNDLE", TestPki::shared().ca_file().c_str(), 1);
    setenv("VEXORA_ACCOUNT", sandbox.account().c_str(), 1);
    setenv("VEXORA_PASSWORD", sandbox.password().c_str(), 1);
    // The built CLI's folder goes first, so the examples' bare command finds it ahead of an
    // installed copy.
    const std::string path = std::filesystem::path(VEXORA_CLI_PATH).parent_path().string() + ":" + std::getenv("PATH");
    setenv("PATH", path.c_str(), 1);

    // -e and pipefail make one failing example fail the script; 2>&1 puts its error text into the
    // output that the checks print.
    const std::string command = "cd '" + folder.path().string() + "' && bash -euo pipefail examples.sh 2>&1";
    std::unique_ptr<std::FILE, PipeClose> pipe(popen(command.c_str(), "r"));
    ASSERT_TRUE(pipe);
    std::string output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe.get()))
        output += buffer;
    // release() comes first so the deleter can't close the pipe a second time.
    const int status = pclose(pipe.release());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    // The first add-record's lines go into $id; the second prints its message and id.
    EXPECT_TRUE(std::regex_search(output, std::regex("\n添加记录成功\n[0-9]+\n设置状态成功\n"))) << output;
    for (const char *expected : {"~ shop A 默认 203.0.113.30 (TTL 600 -> 300, disabled -> enabled, id ",
                                 "done: 1 of 1 changes\n", "15 mx3.vexora-demo.com.\n", "5 mx1.vexora-demo.com.\n"})
        EXPECT_NE(output.find(expected), std::string::npos) << expected << "\n" << output;
}

} // namespace
} // namespace vexora::test
