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
    return curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) == CURLE_OK
           && curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK
           && curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L) == CURLE_OK
           && curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
           && curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limit.count())) == CURLE_OK
           && curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count())) == CURLE_OK
           && curl_easy_setopt(curl, CURLOPT_PROXY, "") == CURLE_OK
           && curl_easy_setopt(curl, CURLOPT_NOPROXY, "*") == CURLE_OK;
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
    std::vector<std::unique_ptr<CURL, EasyCleanup>> handles;
    std::vector<std::string> urls;
    for (const Endpoint& endpoint : endpoints) {
        urls.push_back(ConnectUrl(endpoint));
        handles.emplace_back(curl_easy_init());
        CURL* curl = handles.back().get();
        if (curl && endpoint.port > 0 && endpoint.port < 65536 && Prepare(curl, urls.back(), limit)) {
            curl_multi_add_handle(multi.get(), curl);
        } else {
            handles.back().reset();
        }
    }

    int running = 0;
    do {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            break;
        }
        if (running > 0 && curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr) != CURLM_OK) {
            break;
        }
    } while (running > 0);

    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg != CURLMSG_DONE || message->data.result != CURLE_OK) {
            continue;
        }
        for (std::size_t i = 0; i < handles.size(); ++i) {
            if (handles[i].get() != message->easy_handle) {
                continue;
            }
            curl_off_t lookup = 0;
            curl_off_t connected = 0;
            if (curl_easy_getinfo(message->easy_handle, CURLINFO_NAMELOOKUP_TIME_T, &lookup) == CURLE_OK
                && curl_easy_getinfo(message->easy_handle, CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK) {
                times[i] = std::chrono::microseconds(connected - lookup);
            }
        }
    }
    for (const auto& handle : handles) {
        if (handle) {
            curl_multi_remove_handle(multi.get(), handle.get());
        }
    }
    return times;
}

} // namespace corvinel
