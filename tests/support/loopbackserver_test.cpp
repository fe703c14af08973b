// SPDX-License-Identifier: GPL-3.0-or-later
// The test server and test PKI that the HTTP cases stand on: checked here with
// plain sockets and OpenSSL so a fault in them is not mistaken for one in FetchText.
#include "support/LoopbackServer.h"
#include "support/Platform.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <chrono>

using namespace corvinel::test;

namespace {

SocketHandle Connected(std::uint16_t port)
{
    const SocketHandle fd = OpenTcpSocket(false);
    EXPECT_TRUE(ConnectLoopback(fd, port)) << LastSocketError();
    SetReceiveTimeout(fd, 5000);
    return fd;
}

// Sends a request and reads until the server closes (or 5 s pass).
std::string Exchange(std::uint16_t port, const std::string& request)
{
    const SocketHandle fd = Connected(port);
    SendSome(fd, request.data(), request.size());
    std::string got;
    char buf[1024];
    long n;
    while ((n = ReceiveSome(fd, buf, sizeof buf)) > 0)
        got.append(buf, static_cast<std::size_t>(n));
    CloseSocket(fd);
    return got;
}

// Verifies a leaf against a CA for an IP address, the way a TLS client would.
int Verify(const std::string& caPem, const std::string& leafPem, const char* ip)
{
    auto read = [](const std::string& pem) {
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        return cert;
    };
    X509* ca = read(caPem);
    X509* leaf = read(leafPem);
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, ca);
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, leaf, nullptr);
    X509_VERIFY_PARAM_set1_ip_asc(X509_STORE_CTX_get0_param(ctx), ip);
    X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_SSL_SERVER);
    const int result = X509_verify_cert(ctx) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx);
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    X509_free(leaf);
    X509_free(ca);
    return result;
}

} // namespace

TEST(TestPki, IssuedCertificatesVerifyOnlyWhereTheyShould)
{
    TestCa ca("Corvinel Test CA");
    TestCa other("Other CA");
    const KeyPair good = ca.issue({.commonName = "localhost", .ipAddresses = {"127.0.0.1"}});
    const KeyPair expired = ca.issue({.commonName = "localhost",
                                      .ipAddresses = {"127.0.0.1"},
                                      .notBeforeOffsetSeconds = -7200,
                                      .notAfterOffsetSeconds = -3600});
    const KeyPair client = ca.issue({.commonName = "client", .ipAddresses = {"127.0.0.1"}, .serverAuth = false});

    EXPECT_EQ(Verify(ca.certificatePem(), good.certificatePem, "127.0.0.1"), X509_V_OK);
    EXPECT_EQ(Verify(ca.certificatePem(), good.certificatePem, "127.0.0.2"), X509_V_ERR_IP_ADDRESS_MISMATCH);
    EXPECT_EQ(Verify(other.certificatePem(), good.certificatePem, "127.0.0.1"),
              X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
    EXPECT_EQ(Verify(ca.certificatePem(), expired.certificatePem, "127.0.0.1"), X509_V_ERR_CERT_HAS_EXPIRED);
    EXPECT_EQ(Verify(ca.certificatePem(), client.certificatePem, "127.0.0.1"), X509_V_ERR_INVALID_PURPOSE);
}

TEST(TestPki, KeyFormatFollowsTheOption)
{
    TestCa ca("Corvinel Test CA");
    EXPECT_EQ(ca.issue({.commonName = "a", .rsaPkcs1 = true, .rsaBits = 1024})
                  .privateKeyPem.rfind("-----BEGIN RSA PRIVATE KEY-----\n", 0),
              0u);
    EXPECT_EQ(ca.issue({.commonName = "b", .rsaBits = 1024}).privateKeyPem.rfind("-----BEGIN PRIVATE KEY-----\n", 0),
              0u);
}

TEST(LoopbackServer, RecordsHeadsAndRepliesPerTarget)
{
    LoopbackServer server;
    server.route("/a?x=1", Reply{"HTTP/1.1 200 OK\r\n\r\nbody\xff\r\n"});
    const std::string head = "GET /a?x=1 HTTP/1.1\r\nHost: h\r\n\r\n";
    EXPECT_EQ(Exchange(server.port(), head), "HTTP/1.1 200 OK\r\n\r\nbody\xff\r\n");
    EXPECT_EQ(Exchange(server.port(), "GET /b HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 404 ", 0), 0u);
    EXPECT_EQ(server.requestHeads(), (std::vector<std::string>{head, "GET /b HTTP/1.1\r\n\r\n"}));
}

TEST(LoopbackServer, StallKeepsTheConnectionOpenAndStopDoesNotHang)
{
    auto server = std::make_unique<LoopbackServer>();
    Reply reply{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345"};
    reply.stallAfterBytes = 20;
    server->route("/", reply);
    const SocketHandle fd = Connected(server->port());
    SetReceiveTimeout(fd, 300);
    const std::string request = "GET / HTTP/1.1\r\n\r\n";
    SendSome(fd, request.data(), request.size());
    std::string got;
    char buf[64];
    long n;
    while ((n = ReceiveSome(fd, buf, sizeof buf)) > 0)
        got.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(got, "HTTP/1.1 200 OK\r\nCon");
    EXPECT_LT(n, 0) << "the stalled connection was closed";

    // A second client that never sends a byte must not hold up stop() either.
    const SocketHandle silent = Connected(server->port());
    const auto start = std::chrono::steady_clock::now();
    server.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(ReceiveSome(fd, buf, sizeof buf), 0) << "stop closes the stalled connection";
    CloseSocket(fd);
    CloseSocket(silent);
}

TEST(LoopbackServer, TrickleSendsOneByteAtATime)
{
    LoopbackServer server;
    Reply reply{"HTTP/1.1 200 OK\r\n\r\nab"};
    reply.trickleMs = 30;
    server.route("/", reply);
    const SocketHandle fd = Connected(server.port());
    const std::string request = "GET / HTTP/1.1\r\n\r\n";
    SendSome(fd, request.data(), request.size());
    const auto start = std::chrono::steady_clock::now();
    std::string got;
    std::size_t reads = 0;
    char buf[64];
    long n;
    while ((n = ReceiveSome(fd, buf, sizeof buf)) > 0) {
        got.append(buf, static_cast<std::size_t>(n));
        ++reads;
    }
    CloseSocket(fd);
    EXPECT_EQ(got, reply.raw);
    EXPECT_EQ(reads, reply.raw.size()) << "every byte came on its own";
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30 * (reply.raw.size() - 1)));
}

TEST(LoopbackServer, ServesTlsWithTheIssuedCertificateEndingWithOrWithoutCloseNotify)
{
    TestCa ca("Corvinel Test CA");
    LoopbackServer server(LoopbackServer::Tls{ca.issue({.commonName = "localhost", .ipAddresses = {"127.0.0.1"}})});
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    BIO* caBio = BIO_new_mem_buf(ca.certificatePem().data(), static_cast<int>(ca.certificatePem().size()));
    X509* caCert = PEM_read_bio_X509(caBio, nullptr, nullptr, nullptr);
    X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), caCert);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);

    for (const bool closeNotify : {true, false}) {
        SCOPED_TRACE(closeNotify ? "with close_notify" : "without close_notify");
        Reply reply = Ok("{}");
        reply.closeNotify = closeNotify;
        server.route("/", reply);
        SSL* ssl = SSL_new(ctx);
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
        const SocketHandle fd = Connected(server.port());
        SSL_set_fd(ssl, static_cast<int>(fd));
        ASSERT_EQ(SSL_connect(ssl), 1);
        const std::string request = "GET / HTTP/1.1\r\n\r\n";
        SSL_write(ssl, request.data(), static_cast<int>(request.size()));
        std::string got;
        char buf[256];
        int n;
        while ((n = SSL_read(ssl, buf, sizeof buf)) > 0)
            got.append(buf, static_cast<std::size_t>(n));
        EXPECT_EQ(got, reply.raw);
        // OpenSSL 3 tells a missing close_notify from a clean end.
        EXPECT_EQ(SSL_get_error(ssl, n), closeNotify ? SSL_ERROR_ZERO_RETURN : SSL_ERROR_SSL);
        ERR_clear_error();
        SSL_free(ssl);
        CloseSocket(fd);
    }
    X509_free(caCert);
    BIO_free(caBio);
    SSL_CTX_free(ctx);
}
