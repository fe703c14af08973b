// SPDX-License-Identifier: GPL-3.0-or-later
// On Windows the system's trusted authorities are the Windows certificate
// store's Root store; the extra CA texts and file are trusted beside it.
#include "net/FetchText.h"

#include "core/Failure.h"
#include "net/NetError.h"
#include "support/LoopbackServer.h"
#include "support/Platform.h"
#include "support/TempFolder.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

// Before OpenSSL, which takes back the names wincrypt.h defines as macros.
#include <windows.h>
#include <wincrypt.h>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace corvinel;
using namespace corvinel::test;

namespace {

bool UnderWine()
{
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string Der(const std::string& pem)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                     &X509_free);
    unsigned char* der = nullptr;
    const int length = cert ? i2d_X509(cert.get(), &der) : -1;
    if (length <= 0)
        return {};
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

// A CA certificate put into one of the current user's system stores for the
// length of a scope. Each change is committed and the store closed, as a
// program that changes the store would; Wine writes nothing before that.
class StoredCertificate {
public:
    StoredCertificate(const wchar_t* storeName, const std::string& pem) : m_storeName(storeName), m_der(Der(pem))
    {
        change([this](HCERTSTORE store) {
            return ::CertAddEncodedCertificateToStore(
                       store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(m_der.data()),
                       static_cast<DWORD>(m_der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr) != FALSE;
        });
        m_stored = true;
    }
    ~StoredCertificate() { remove(); }
    void remove()
    {
        if (!m_stored)
            return;
        m_stored = false;
        PCCERT_CONTEXT wanted = ::CertCreateCertificateContext(
            X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(m_der.data()), static_cast<DWORD>(m_der.size()));
        change([wanted](HCERTSTORE store) {
            bool any = false;
            while (PCCERT_CONTEXT found =
                       ::CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr)) {
                // Deleting frees the found context.
                if (!::CertDeleteCertificateFromStore(found))
                    return false;
                any = true;
            }
            return any;
        });
        ::CertFreeCertificateContext(wanted);
    }
    StoredCertificate(const StoredCertificate&) = delete;
    StoredCertificate& operator=(const StoredCertificate&) = delete;

private:
    template <typename Change> void change(Change apply)
    {
        HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, m_storeName);
        const bool ok =
            store && !m_der.empty() && apply(store) && ::CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
        if (!ok)
            ADD_FAILURE() << "cannot change the certificate store, error " << ::GetLastError();
        if (store)
            ::CertCloseStore(store, 0);
    }

    const wchar_t* m_storeName;
    std::string m_der;
    bool m_stored = false;
};

// Test processes share their keys (see TestPki.cpp), and a CA of the same
// name and key in the store would stand in for ours: the names carry the
// process id, as the tests run side by side and share the store.
struct Site {
    TestCa ca;
    LoopbackServer server;
    explicit Site(const std::string& caName)
        : ca(caName + " " + ProcessIdText()),
          server(LoopbackServer::Tls{ca.issue({.commonName = "localhost", .ipAddresses = {"127.0.0.1"}})})
    {
        server.route("/", Ok("hello from " + caName));
    }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(server.port()) + "/"; }
    std::string refused() const
    {
        return NetErrorMessage(NetError::ConnectFailed, "127.0.0.1:" + std::to_string(server.port()));
    }
};

std::string Fetch(const std::string& url, const FetchOptions& options = {})
{
    try {
        return FetchText(url, options);
    } catch (const Failure& failure) {
        return failure.what();
    }
}

class WindowsTrust : public testing::Test {
protected:
    void SetUp() override
    {
        // Adding to the user's Root store makes Windows ask the user first;
        // Wine asks no one.
        if (!UnderWine())
            GTEST_SKIP() << "changes the user's Root certificate store: run under Wine only";
    }
};

TEST_F(WindowsTrust, TheRootStoreIsReadForEveryRequest)
{
    Site site("Corvinel Store Test CA");
    EXPECT_EQ(Fetch(site.url()), site.refused()) << "a CA in no store";
    {
        // Intermediate authorities are no trust anchors.
        StoredCertificate intermediate(L"CA", site.ca.certificatePem());
        EXPECT_EQ(Fetch(site.url()), site.refused()) << "a CA in the CA store only";
    }
    StoredCertificate root(L"Root", site.ca.certificatePem());
    EXPECT_EQ(Fetch(site.url()), "hello from Corvinel Store Test CA");
    root.remove();
    EXPECT_EQ(Fetch(site.url()), site.refused()) << "nothing of the store is kept between requests";
}

TEST_F(WindowsTrust, ExtraAuthoritiesAreTrustedBesideTheStore)
{
    Site stored("Corvinel Store Test CA");
    Site byText("Corvinel Text Test CA");
    Site byFile("Corvinel File Test CA");
    StoredCertificate root(L"Root", stored.ca.certificatePem());
    TempFolder folder;
    // A Windows path as the system gives it: backslashes, a space and a
    // letter beyond ASCII, handed over in UTF-8.
    std::string file = folder.path() + "\\extra CA \xC3\xA4.pem";
    for (char& c : file)
        if (c == '/')
            c = '\\';
    {
        std::ofstream out(std::filesystem::path(std::u8string(file.begin(), file.end())), std::ios::binary);
        out << byFile.ca.certificatePem();
        ASSERT_TRUE(out.flush()) << file;
    }

    FetchOptions options;
    options.extraCaPem = {byText.ca.certificatePem()};
    options.extraCaFile = file;
    EXPECT_EQ(Fetch(stored.url(), options), "hello from Corvinel Store Test CA");
    EXPECT_EQ(Fetch(byText.url(), options), "hello from Corvinel Text Test CA");
    EXPECT_EQ(Fetch(byFile.url(), options), "hello from Corvinel File Test CA");
    EXPECT_EQ(Fetch(byText.url()), byText.refused()) << "the extra texts are no part of the store";
}

} // namespace
