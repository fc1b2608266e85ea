#pragma once
// Setting an exchange's libcurl options, for the transport's own files.

#include "transport/exchange_seams.h"

#include <curl/curl.h>

namespace vexora {

// Sets options in order and remembers whether every one was accepted: the exchange must not
// start on settings that security depends on and libcurl refused.
class CurlOptions {
public:
    CurlOptions(CURL *h, const ExchangeSeams &seams) : m_h(h), m_seams(seams) {}
    template <class Value> CurlOptions &set(CURLoption option, Value value) {
        if (m_ok)
            m_ok = !(m_seams.refuse_option && m_seams.refuse_option(static_cast<int>(option))) &&
                   curl_easy_setopt(m_h, option, value) == CURLE_OK;
        return *this;
    }
    bool ok() const { return m_ok; }

private:
    CURL *m_h;
    const ExchangeSeams &m_seams;
    bool m_ok = true;
};

} // namespace vexora
