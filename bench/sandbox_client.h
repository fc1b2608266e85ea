#pragma once
// One client of a sandbox on a kept connection, as the benchmarks drive it: a method posted with
// the demo account, its reply kept.

#include "api/form_encoding.h"
#include "sandbox_process.h"
#include "test_pki.h"

#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

namespace vexora::bench {

class SandboxClient {
public:
    explicit SandboxClient(const test::SandboxProcess &sandbox) : m_sandbox(sandbox), m_easy(curl_easy_init()) {
        const std::string &ca = test::TestPki::shared().ca_pem();
        curl_blob ca_blob{const_cast<char *>(ca.data()), ca.size(), CURL_BLOB_COPY};
        curl_easy_setopt(m_easy.get(), CURLOPT_CAINFO_BLOB, &ca_blob);
        curl_easy_setopt(m_easy.get(), CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(m_easy.get(), CURLOPT_WRITEDATA, &m_reply);
    }

    // True when the service answered code 1.
    bool post(const char *method, const std::vector<FormField> &fields) {
        const std::string url = m_sandbox.base_url() + method;
        const std::string body = request_body(m_sandbox.account(), m_sandbox.password(), fields);
        m_reply.clear();
        curl_easy_setopt(m_easy.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_easy.get(), CURLOPT_POSTFIELDS, body.c_str());
        return curl_easy_perform(m_easy.get()) == CURLE_OK && m_reply.find("<code>1</code>") != std::string::npos;
    }
    const std::string &reply() const { return m_reply; }
    // The text of the reply's first element of that name.
    std::string first(const std::string &element) const {
        const size_t at = m_reply.find("<" + element + ">");
        if (at == std::string::npos)
            return {};
        const size_t start = at + element.size() + 2;
        return m_reply.substr(start, m_reply.find("</", start) - start);
    }

private:
    struct EasyDeleter {
        void operator()(CURL *easy) const { curl_easy_cleanup(easy); }
    };
    static size_t collect(char *data, size_t size, size_t count, void *into) {
        static_cast<std::string *>(into)->append(data, size * count);
        return size * count;
    }

    const test::SandboxProcess &m_sandbox;
    std::unique_ptr<CURL, EasyDeleter> m_easy;
    std::string m_reply;
};

} // namespace vexora::bench
