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
            return it->second.text;
        };
    }

    std::vector<Request> requests;

private:
    struct Answer {
        std::string text;  // the body, or the failure's message
        bool fails;
    };
    std::map<std::string, Answer> m_answers;
};

} // namespace corvinel::test

#endif
