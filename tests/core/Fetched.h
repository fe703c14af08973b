// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_TESTS_CORE_FETCHED_H
#define CORVINEL_TESTS_CORE_FETCHED_H

#include "core/Failure.h"
#include "core/Fetch.h"

#include <map>
#include <string>
#include <vector>

namespace corvinel::test {

// The service as the steps see it through their fetch function: a body or a
// failure per address, and a record of each request with the CA it trusted.
// An address without an answer fails as a missing page does.
class Fetched {
public:
    struct Request {
        std::string url;
        std::string serviceCa;
        bool operator==(const Request&) const = default;
    };

    void answer(const std::string& url, std::string body) { m_answers[url] = {std::move(body), false}; }
    void fail(const std::string& url, std::string message) { m_answers[url] = {std::move(message), true}; }
    // A host whose certificate comes from `ca`: a request that does not
    // trust it fails as an unverified server does.
    void answerFrom(const std::string& url, std::string body, std::string ca)
    {
        m_answers[url] = {std::move(body), false, std::move(ca)};
    }

    FetchFunction function()
    {
        return [this](const std::string& url, const std::string& serviceCa) {
            requests.push_back({url, serviceCa});
            const auto it = m_answers.find(url);
            if (it == m_answers.end()) {
                throw Failure("Unexpected response status code: 404");
            }
            if (it->second.fails) {
                throw Failure(it->second.text);
            }
            if (!it->second.issuer.empty() && serviceCa.find(it->second.issuer) == std::string::npos) {
                throw Failure("Connect to " + url + " failed.", "certificate verify failed",
                              FailureKind::ServerNotTrusted);
            }
            return it->second.text;
        };
    }

    std::vector<Request> requests;

private:
    struct Answer {
        std::string text; // the body, or the failure's message
        bool fails;
        std::string issuer = {}; // the CA the host's certificate comes from; empty: any trust will do
    };
    std::map<std::string, Answer> m_answers;
};

} // namespace corvinel::test

#endif
