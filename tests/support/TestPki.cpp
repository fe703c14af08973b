// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TestPki.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <memory>
#include <stdexcept>

#include "support/Platform.h"

namespace corvinel::test {

namespace {

struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(BIGNUM* p) const { BN_free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Free>;
using CertPtr = std::unique_ptr<X509, Free>;
using BioPtr = std::unique_ptr<BIO, Free>;
using BnPtr = std::unique_ptr<BIGNUM, Free>;

void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test PKI: ") + what + " failed");
}

std::string BioText(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

KeyPtr GenerateRsaKey(int bits)
{
    KeyPtr key(EVP_RSA_gen(static_cast<unsigned int>(bits)));
    Check(key != nullptr, "RSA key generation");
    return key;
}

std::string KeyPem(EVP_PKEY* key, bool pkcs1)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    // The "traditional" writer gives the PKCS#1 "RSA PRIVATE KEY" form.
    const int ok = pkcs1 ? PEM_write_bio_PrivateKey_traditional(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                         : PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    Check(ok == 1, "writing key PEM");
    return BioText(bio.get());
}

std::string CertPem(X509* cert)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    Check(PEM_write_bio_X509(bio.get(), cert) == 1, "writing certificate PEM");
    return BioText(bio.get());
}

KeyPtr ReadKey(const std::string& pem)
{
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    Check(key != nullptr, "reading CA key");
    return key;
}

CertPtr ReadCert(const std::string& pem)
{
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    CertPtr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    Check(cert != nullptr, "reading CA certificate");
    return cert;
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    Check(ext != nullptr, "building extension");
    const int ok = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    Check(ok == 1, "adding extension");
}

void SetTime(ASN1_TIME* field, long offset, const std::optional<long long>& unix)
{
    if (unix) {
        // Days and seconds from the epoch: OpenSSL counts them itself, where
        // ASN1_TIME_set goes through the C library's gmtime, which stops at
        // the year 3000 on Windows.
        const long long seconds = ((*unix % 86400) + 86400) % 86400;
        const long long days = (*unix - seconds) / 86400;
        Check(ASN1_TIME_adj(field, 0, static_cast<int>(days), static_cast<long>(seconds)) != nullptr,
              "certificate time");
    } else {
        X509_gmtime_adj(field, offset);
    }
}

CertPtr NewCertificate(EVP_PKEY* key, const std::string& commonName, long notBefore, long notAfter,
                       const std::optional<long long>& notBeforeUnix = {},
                       const std::optional<long long>& notAfterUnix = {})
{
    CertPtr cert(X509_new());
    Check(cert != nullptr, "X509_new");
    X509_set_version(cert.get(), 2);
    // Random serials keep certificates from different test CAs apart.
    unsigned char serialBytes[16];
    Check(RAND_bytes(serialBytes, sizeof serialBytes) == 1, "RAND_bytes");
    serialBytes[0] &= 0x7f;
    BnPtr serial(BN_bin2bn(serialBytes, sizeof serialBytes, nullptr));
    Check(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) != nullptr, "serial");
    SetTime(X509_getm_notBefore(cert.get()), notBefore, notBeforeUnix);
    SetTime(X509_getm_notAfter(cert.get()), notAfter, notAfterUnix);
    X509_NAME* name = X509_get_subject_name(cert.get());
    // An empty common name leaves the subject with an organisation alone.
    const char* field = commonName.empty() ? "O" : "CN";
    const std::string value = commonName.empty() ? "Corvinel Test" : commonName;
    Check(X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.c_str()),
                                     -1, -1, 0) == 1,
          "subject name");
    Check(X509_set_pubkey(cert.get(), key) == 1, "public key");
    return cert;
}

// RSA keys take seconds under the sanitizers and every test is a process of
// its own, so the keys (never the certificates) are shared through the build
// tree: a process's n-th key of a size is the same in every process, and
// keys within one process are all different.
KeyPtr NewRsaKey(int bits)
{
    static std::mutex lock;
    static std::map<int, int> taken;
    const std::lock_guard<std::mutex> held(lock);
    const std::filesystem::path folder = CORVINEL_TEST_KEY_DIR;
    const std::filesystem::path file =
        folder / ("rsa" + std::to_string(bits) + "-" + std::to_string(taken[bits]++) + ".pem");
    std::ifstream in(file, std::ios::binary);
    if (in) {
        const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return ReadKey(pem);
    }
    KeyPtr key = GenerateRsaKey(bits);
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    // Written aside and renamed, so a parallel test never reads half a key.
    const std::filesystem::path part = file.string() + "." + ProcessIdText();
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << KeyPem(key.get(), false);
        if (!out.flush())
            return key;
    }
    // Windows refuses to replace a file another process has open; that
    // process's copy is as good as ours.
    std::filesystem::rename(part, file, ignored);
    std::filesystem::remove(part, ignored);
    return key;
}

} // namespace

TestCa::TestCa(const std::string& commonName) : TestCa(commonName, std::nullopt, std::nullopt) {}

TestCa::TestCa(const std::string& commonName, long long notBeforeUnix, long long notAfterUnix)
    : TestCa(commonName, std::optional<long long>(notBeforeUnix), std::optional<long long>(notAfterUnix))
{}

TestCa::TestCa(const std::string& commonName, std::optional<long long> notBeforeUnix,
               std::optional<long long> notAfterUnix)
{
    KeyPtr key = NewRsaKey(2048);
    CertPtr cert = NewCertificate(key.get(), commonName, -3600, 365L * 86400, notBeforeUnix, notAfterUnix);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    AddExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    Check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing CA certificate");
    m_ca.certificatePem = CertPem(cert.get());
    m_ca.privateKeyPem = KeyPem(key.get(), false);
}

KeyPair TestCa::issue(const IssueOptions& options) const
{
    KeyPtr caKey = ReadKey(m_ca.privateKeyPem);
    CertPtr caCert = ReadCert(m_ca.certificatePem);
    KeyPtr key = !options.keyPem.empty() ? ReadKey(options.keyPem)
                 : options.ecKey         ? KeyPtr(EVP_EC_gen("P-256"))
                                         : NewRsaKey(options.rsaBits);
    Check(key != nullptr, "key generation");
    CertPtr cert = NewCertificate(key.get(), options.commonName, options.notBeforeOffsetSeconds,
                                  options.notAfterOffsetSeconds, options.notBeforeUnix, options.notAfterUnix);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get()));

    std::string san;
    for (const std::string& dns : options.dnsNames)
        san += (san.empty() ? "" : ",") + std::string("DNS:") + dns;
    for (const std::string& ip : options.ipAddresses)
        san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
    if (!san.empty())
        AddExtension(cert.get(), caCert.get(), NID_subject_alt_name, san);
    AddExtension(cert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), caCert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    AddExtension(cert.get(), caCert.get(), NID_ext_key_usage, options.serverAuth ? "serverAuth" : "clientAuth");
    AddExtension(cert.get(), caCert.get(), NID_authority_key_identifier, "keyid:always");
    Check(X509_sign(cert.get(), caKey.get(), EVP_sha256()) > 0, "signing certificate");

    return KeyPair{CertPem(cert.get()), KeyPem(key.get(), options.rsaPkcs1)};
}

KeyPair SelfSigned(const IssueOptions& options, const std::string& issuerName)
{
    KeyPtr key = options.ecKey ? KeyPtr(EVP_EC_gen("P-256")) : NewRsaKey(options.rsaBits);
    Check(key != nullptr, "key generation");
    CertPtr cert = NewCertificate(key.get(), options.commonName, options.notBeforeOffsetSeconds,
                                  options.notAfterOffsetSeconds, options.notBeforeUnix, options.notAfterUnix);
    if (issuerName.empty()) {
        X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    } else {
        X509_NAME* issuer = X509_get_issuer_name(cert.get());
        Check(X509_NAME_add_entry_by_txt(issuer, "CN", MBSTRING_UTF8,
                                         reinterpret_cast<const unsigned char*>(issuerName.c_str()), -1, -1, 0) == 1,
              "issuer name");
    }
    AddExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), cert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    AddExtension(cert.get(), cert.get(), NID_ext_key_usage, options.serverAuth ? "serverAuth" : "clientAuth");
    Check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing certificate");
    return KeyPair{CertPem(cert.get()), KeyPem(key.get(), options.rsaPkcs1)};
}

std::string CertificateSha256(const std::string& pem)
{
    CertPtr cert = ReadCert(pem);
    unsigned char* der = nullptr;
    const int length = i2d_X509(cert.get(), &der);
    Check(length > 0, "DER encoding");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const int ok = EVP_Digest(der, static_cast<std::size_t>(length), digest, &size, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    Check(ok == 1 && size == 32, "SHA-256");
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace corvinel::test
