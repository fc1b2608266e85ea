// Servers whose certificate must not be trusted: the request, and with it the credentials,
// never reaches them.
#include "fault_fixture.h"
#include "scripted_server.h"

namespace vexora::test {
namespace {

using CertificateFaults = FaultTest;

TEST_F(CertificateFaults, UntrustedExpiredAndWrongHostCertificatesSendNothing) {
    struct Case {
        const char *name;
        CertificateOptions options;
    };
    Case cases[] = {{"untrusted", {}}, {"expired", {}}, {"not yet valid", {}}, {"other host", {}}};
    cases[0].options.untrusted = true;
    cases[1].options.not_before_offset = -3 * 24 * 3600;
    cases[1].options.not_after_offset = -24 * 3600;
    cases[2].options.not_before_offset = 24 * 3600;
    cases[2].options.not_after_offset = 3 * 24 * 3600;
    cases[3].options.dns_names = {"api.other.example"};
    cases[3].options.ip_addresses = {"192.0.2.7"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(TestPki::shared().issue(c.options));
        server.reply_body("<code>1</code>");
        expect_no_reply_everywhere(server.base_url());
        EXPECT_EQ(server.request_count(), 0u);
    }
}

TEST_F(CertificateFaults, TrustedCertificateStillWorks) {
    // The control for the cases above: the same server with a sound certificate answers.
    ScriptedServer server;
    server.reply_body("<code>1</code>");
    set_api_base_address(server.base_url());
    EXPECT_EQ(create_domain("example.cn"), texts::domain_added);
    EXPECT_EQ(server.request_count(), 1u);
}

} // namespace
} // namespace vexora::test
