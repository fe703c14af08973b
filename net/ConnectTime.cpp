// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/ConnectTime.h"

#include <curl/curl.h>

#include <memory>

namespace corvinel {

namespace {

struct EasyCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct MultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

std::string ConnectUrl(const Endpoint& endpoint)
{
    const bool ipv6 = endpoint.host.find(':') != std::string::npos;
    return "http://" + (ipv6 ? "[" + endpoint.host + "]" : endpoint.host) + ":" + std::to_string(endpoint.port) + "/";
}

bool Prepare(CURL* curl, const std::string& url, std::chrono::milliseconds limit)
{
    // libcurl connects only (no request, no TLS) and is bounded as a whole.
    return curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limit.count())) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count())) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_PROXY, "") == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_NOPROXY, "*") == CURLE_OK;
}

} // namespace

std::vector<std::optional<std::chrono::microseconds>> MeasureConnectTimes(const std::vector<Endpoint>& endpoints,
                                                                          std::chrono::milliseconds limit)
{
    std::vector<std::optional<std::chrono::microseconds>> times(endpoints.size());
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    std::unique_ptr<CURLM, MultiCleanup> multi(initialised ? curl_multi_init() : nullptr);
    if (!multi) {
        return times;
    }
    // A long list of gateways must not open as many sockets at once: a few at
    // a time, each started (and its limit counted) only when a place is free.
    std::vector<std::unique_ptr<CURL, EasyCleanup>> handles(endpoints.size());
    std::size_t next = 0;
    std::size_t underWay = 0;
    const auto startMore = [&] {
        for (; underWay < ConnectTimesAtOnce && next < endpoints.size(); ++next) {
            const Endpoint& endpoint = endpoints[next];
            std::unique_ptr<CURL, EasyCleanup> curl(curl_easy_init());
            if (curl && endpoint.port > 0 && endpoint.port < 65536 &&
                Prepare(curl.get(), ConnectUrl(endpoint), limit) &&
                curl_multi_add_handle(multi.get(), curl.get()) == CURLM_OK) {
                handles[next] = std::move(curl);
                ++underWay;
            }
        }
    };
    const auto finish = [&](std::size_t i) {
        curl_multi_remove_handle(multi.get(), handles[i].get());
        handles[i].reset(); // closes the connection
        --underWay;
    };

    startMore();
    while (underWay > 0) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            break;
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            for (std::size_t i = 0; i < handles.size(); ++i) {
                if (!handles[i] || handles[i].get() != message->easy_handle) {
                    continue;
                }
                curl_off_t lookup = 0;
                curl_off_t connected = 0;
                if (message->data.result == CURLE_OK &&
                    curl_easy_getinfo(handles[i].get(), CURLINFO_NAMELOOKUP_TIME_T, &lookup) == CURLE_OK &&
                    curl_easy_getinfo(handles[i].get(), CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK) {
                    times[i] = std::chrono::microseconds(connected - lookup);
                }
                finish(i);
                break;
            }
        }
        startMore();
        if (underWay > 0 && curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr) != CURLM_OK) {
            break;
        }
    }
    for (std::size_t i = 0; i < handles.size(); ++i) {
        if (handles[i]) {
            finish(i);
        }
    }
    return times;
}

} // namespace corvinel
