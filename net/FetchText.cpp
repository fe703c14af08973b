// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/FetchText.h"

#include "core/Failure.h"
#include "net/Address.h"
#include "net/Http1.h"
#include "net/NetError.h"
#include "net/SocketWait.h"
#include "net/SystemStore.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <system_error>

namespace corvinel {

namespace {

// libcurl's HTTP engine would hide the raw status line and chunk framing the
// messages are about, so libcurl only resolves, connects and runs TLS
// (CONNECT_ONLY); the request and the response are ours.

struct CurlCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

bool GlobalInit()
{
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

void AddPemCertificates(X509_STORE* store, const std::string& pem)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    STACK_OF(X509_INFO)* infos = bio ? PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!infos) {
        return;
    }
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
        X509_INFO* info = sk_X509_INFO_value(infos, i);
        if (info->x509) {
            X509_STORE_add_cert(store, info->x509);
        }
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
}

// What the TLS set-up needs from us, and what went wrong in it.
struct ExtraTrust {
    const FetchOptions& options;
    std::string problem; // why the extra CA file could not be used
};

// OpenSSL's reason for the first error on its queue, where the others
// started; the queue is emptied.
std::string OpenSslReason()
{
    const unsigned long error = ERR_peek_error();
    ERR_clear_error();
    if (ERR_SYSTEM_ERROR(error)) {
        return std::system_category().message(ERR_GET_REASON(error));
    }
    const char* reason = ERR_reason_error_string(error);
    return reason ? reason : "OpenSSL error " + std::to_string(error);
}

// Adds the extra authorities to the store libcurl already filled from the
// system bundle, so both are trusted.
CURLcode AddExtraAuthorities(CURL*, void* sslContext, void* userData)
{
    auto* trust = static_cast<ExtraTrust*>(userData);
    const FetchOptions& options = trust->options;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    for (const std::string& pem : options.extraCaPem) {
        AddPemCertificates(store, pem);
    }
    ERR_clear_error();
    if (!options.extraCaFile.empty() && X509_STORE_load_file(store, options.extraCaFile.c_str()) != 1) {
        trust->problem = "cannot use the CA file \"" + options.extraCaFile + "\": " + OpenSslReason();
        return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
}

// Whether the server ended TLS with its close_notify. libcurl (7.88 with
// OpenSSL 3) reports a bare TCP close as a clean end of the stream too, and
// then a body read to the connection's end may have been cut short by
// anyone on the path.
bool CloseNotifyReceived(CURL* curl)
{
    curl_tlssessioninfo* session = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || !session ||
        session->backend != CURLSSLBACKEND_OPENSSL || !session->internals) {
        return false;
    }
    return (SSL_get_shutdown(static_cast<SSL*>(session->internals)) & SSL_RECEIVED_SHUTDOWN) != 0;
}

template <typename T> void Set(CURL* curl, CURLoption option, T value)
{
    if (const CURLcode code = curl_easy_setopt(curl, option, value); code != CURLE_OK) {
        ThrowNetError(NetError::TlsInitFailed, {}, curl_easy_strerror(code));
    }
}

// libcurl's own words for a failure, or the code's text when it left none.
std::string CurlReason(CURLcode code, const char* reason)
{
    return reason[0] != '\0' ? std::string(reason) : std::string(curl_easy_strerror(code));
}

// The reason, with the system's error for the socket (libcurl's text does
// not tell a refused connection from an unreachable host) and the
// certificate check's result, where the reason does not already say them.
std::string ConnectCause(CURL* curl, CURLcode code, const char* reason)
{
    std::string cause = CurlReason(code, reason);
    const auto add = [&cause](const std::string& label, const std::string& text) {
        if (cause.find(text) == std::string::npos) {
            cause += "; " + label + text;
        }
    };
    long osError = 0;
    if (curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osError) == CURLE_OK && osError != 0) {
        add("", std::system_category().message(static_cast<int>(osError)));
    }
    // Unspecified is what OpenSSL reports before any check has run.
    long verify = X509_V_OK;
    if (curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verify) == CURLE_OK && verify != X509_V_OK &&
        verify != X509_V_ERR_UNSPECIFIED) {
        add("certificate check: ", X509_verify_cert_error_string(verify));
    }
    return cause;
}

[[noreturn]] void ThrowConnectError(CURLcode code, const Address& address, const std::string& cause)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_URL_MALFORMAT:
        ThrowNetError(NetError::ResolveFailed, address.host, cause);
    case CURLE_OPERATION_TIMEDOUT:
        ThrowNetError(NetError::ConnectTimedOut, address.hostAndPort(), cause);
    case CURLE_FAILED_INIT:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
        ThrowNetError(NetError::TlsInitFailed, {}, cause);
    case CURLE_PEER_FAILED_VERIFICATION:
        // The same words for the user; the kind lets a renewal try the
        // provider's current CA.
        throw Failure(NetErrorMessage(NetError::ConnectFailed, address.hostAndPort()), cause,
                      FailureKind::ServerNotTrusted);
    default:
        // Refused, reset or the TLS handshake failed.
        ThrowNetError(NetError::ConnectFailed, address.hostAndPort(), cause);
    }
}

// `reason` (CURL_ERROR_SIZE bytes) takes libcurl's words on any failure of
// the handle; it has to outlive the handle.
CurlHandle Connect(const Address& address, const FetchOptions& options, char* reason)
{
    if (address.host.empty()) {
        ThrowNetError(NetError::ResolveFailed, address.host, "the address names no host");
    }
    if (address.port == 0) {
        ThrowNetError(NetError::ConnectFailed, address.hostAndPort(), "\"" + address.portText + "\" is no port number");
    }
    if (!GlobalInit()) {
        ThrowNetError(NetError::TlsInitFailed, {}, "curl_global_init failed");
    }
    CurlHandle curl(curl_easy_init());
    if (!curl) {
        ThrowNetError(NetError::TlsInitFailed, {}, "curl_easy_init failed");
    }
    CURL* c = curl.get();
    Set(c, CURLOPT_ERRORBUFFER, reason);
    ExtraTrust trust{options, {}};

    const std::string url =
        (address.https ? "https://" : "http://") + address.host + ":" + std::to_string(address.port) + "/";
    Set(c, CURLOPT_URL, url.c_str());
    Set(c, CURLOPT_PROTOCOLS_STR, "http,https");
    Set(c, CURLOPT_CONNECT_ONLY, 1L);
    Set(c, CURLOPT_NOSIGNAL, 1L);
    // This bounds name resolution, TCP connect and the TLS handshake together,
    // within the time the whole request has.
    Set(c, CURLOPT_CONNECTTIMEOUT_MS,
        static_cast<long>(std::min(options.connectTimeout, options.requestTimeout).count()));
    // No proxy, whatever the environment says.
    Set(c, CURLOPT_PROXY, "");
    Set(c, CURLOPT_NOPROXY, "*");
    if (address.https) {
        Set(c, CURLOPT_SSL_VERIFYPEER, 1L);
        Set(c, CURLOPT_SSL_VERIFYHOST, 2L);
        if (const CURLcode code = TrustSystemStore(c); code != CURLE_OK) {
            ThrowNetError(NetError::TlsInitFailed, {}, curl_easy_strerror(code));
        }
        // Nothing from one request may carry over to the next.
        Set(c, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        Set(c, CURLOPT_CA_CACHE_TIMEOUT, 0L);
        Set(c, CURLOPT_SSL_CTX_FUNCTION, &AddExtraAuthorities);
        Set(c, CURLOPT_SSL_CTX_DATA, static_cast<void*>(&trust));
    }
    const CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK) {
        ThrowConnectError(code, address, trust.problem.empty() ? ConnectCause(c, code, reason) : trust.problem);
    }
    return curl;
}

using Clock = std::chrono::steady_clock;

// "120 seconds", "1 second", or "1500 ms" where the limit is no whole second.
std::string LimitText(std::chrono::milliseconds limit)
{
    const long long ms = limit.count();
    if (ms % 1000 != 0) {
        return std::to_string(ms) + " ms";
    }
    return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

[[noreturn]] void ThrowRequestTimedOut(const Address& address, const FetchOptions& options)
{
    ThrowNetError(NetError::RequestTimedOut, address.hostAndPort(),
                  "the request may take " + std::to_string(options.requestTimeout.count()) + " ms in all",
                  LimitText(options.requestTimeout));
}

void CheckDeadline(Clock::time_point deadline, const Address& address, const FetchOptions& options)
{
    if (Clock::now() >= deadline) {
        ThrowRequestTimedOut(address, options);
    }
}

// Waits for the socket, no longer than the read limit or what is left of the
// request's time; running into either is a failure of its own.
void Wait(CURL* curl, SocketDirection direction, const Address& address, const FetchOptions& options,
          Clock::time_point deadline)
{
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD) {
        ThrowNetError(NetError::ReadFailed);
    }
    CheckDeadline(deadline, address, options);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    const bool deadlineFirst = left < options.readTimeout;
    switch (WaitForSocket(socket, direction, deadlineFirst ? left : options.readTimeout)) {
    case SocketWaitResult::Ready:
        return;
    case SocketWaitResult::TimedOut:
        if (deadlineFirst) {
            ThrowRequestTimedOut(address, options);
        }
        ThrowNetError(NetError::ReadTimedOut, address.hostAndPort(),
                      "no data moved for " + std::to_string(options.readTimeout.count()) + " ms");
    case SocketWaitResult::Failed:
        ThrowNetError(NetError::ReadFailed);
    }
}

void SendAll(CURL* curl, const std::string& bytes, const Address& address, const FetchOptions& options,
             Clock::time_point deadline, const char* reason)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        std::size_t n = 0;
        const CURLcode code = curl_easy_send(curl, bytes.data() + sent, bytes.size() - sent, &n);
        if (code == CURLE_AGAIN) {
            Wait(curl, SocketDirection::Write, address, options, deadline);
            continue;
        }
        // The server went away before it had our request.
        if (code != CURLE_OK) {
            ThrowNetError(NetError::ConnectFailed, address.hostAndPort(), CurlReason(code, reason));
        }
        sent += n;
    }
}

} // namespace

std::string FetchText(const std::string& url, const FetchOptions& options)
{
    const Clock::time_point deadline = Clock::now() + options.requestTimeout;
    const Address address = SplitAddress(url);
    char reason[CURL_ERROR_SIZE] = {};
    const CurlHandle curl = Connect(address, options, reason);
    SendAll(curl.get(), RequestHead(address), address, options, deadline, reason);

    HttpResponseReader reader;
    char buffer[16384];
    while (!reader.complete()) {
        // Bytes that keep coming never make us wait, so the time is checked here too.
        CheckDeadline(deadline, address, options);
        std::size_t received = 0;
        const CURLcode code = curl_easy_recv(curl.get(), buffer, sizeof buffer, &received);
        if (code == CURLE_AGAIN) {
            Wait(curl.get(), SocketDirection::Read, address, options, deadline);
            continue;
        }
        if (code != CURLE_OK) {
            ThrowNetError(NetError::ReadFailed, {}, CurlReason(code, reason));
        }
        if (received == 0) {
            // A body cut short of its length or last chunk fails here first.
            reader.end();
            if (address.https && !CloseNotifyReceived(curl.get())) {
                ThrowNetError(NetError::ReadFailed, {},
                              "the TLS connection ended without the server's close_notify: the body may be cut short");
            }
        } else {
            reader.feed(buffer, received);
        }
    }
    return reader.takeBody();
}

} // namespace corvinel
