// SPDX-License-Identifier: GPL-3.0-or-later
#include "certificate/Certificate.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <climits>
#include <ctime>
#include <memory>

namespace corvinel {
namespace {

// One deleter for the OpenSSL types held here: the pointer's type picks the matching free
// function, so `unique_ptr<T, Free>` works for each of them. A further type needs its own
// overload.
struct Free {
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509_STORE* p) const { X509_STORE_free(p); }
    void operator()(X509_STORE_CTX* p) const { X509_STORE_CTX_free(p); }
};

// Reading failures land on OpenSSL's per-thread error queue, where a later
// TLS handshake in libcurl would find them and take them for its own.
class ClearErrorsOnExit {
public:
    ClearErrorsOnExit() = default;
    ~ClearErrorsOnExit() { ERR_clear_error(); }
    ClearErrorsOnExit(const ClearErrorsOnExit&) = delete;
    ClearErrorsOnExit& operator=(const ClearErrorsOnExit&) = delete;
};

std::unique_ptr<BIO, Free> MemoryBio(std::string_view text)
{
    // BIO_new_mem_buf takes an int, and a negative length makes it look for a terminating zero,
    // which a string_view need not have. Larger texts are refused before the cast could wrap.
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        return nullptr;
    }
    // The BIO reads `text` in place and keeps no copy, so the text must outlive it.
    return std::unique_ptr<BIO, Free>(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// Refuses every password request instead of prompting on the terminal,
// which is what OpenSSL does without a callback.
int NoPassword(char*, int, int, void*)
{
    return -1;
}

std::optional<std::chrono::sys_seconds> Instant(const ASN1_TIME* time)
{
    std::tm tm{};
    // Null is refused first, because ASN1_TIME_to_tm takes a null time for the current one.
    if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1) {
        return std::nullopt;
    }
    using namespace std::chrono;
    // tm counts years from 1900 and months from 0: December 2026 arrives as 126 and 11 and becomes
    // 2026 and 12.
    const year_month_day date{year{tm.tm_year + 1900}, month{static_cast<unsigned>(tm.tm_mon + 1)},
                              day{static_cast<unsigned>(tm.tm_mday)}};
    if (!date.ok()) {
        return std::nullopt;
    }
    return sys_days(date) + hours(tm.tm_hour) + minutes(tm.tm_min) + seconds(tm.tm_sec);
}

// The first common name of the subject as UTF-8; empty both when there is none and when it cannot
// be converted.
std::string CommonName(X509* cert)
{
    const X509_NAME* subject = X509_get_subject_name(cert);
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0) {
        return {};
    }
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    unsigned char* utf8 = nullptr;
    // Converts from whichever ASN.1 string type the certificate uses into a buffer OpenSSL
    // allocates, which is freed once copied. A negative length means there is no buffer to free.
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0) {
        return {};
    }
    std::string name(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return name;
}

std::string IssuerName(X509* cert)
{
    const std::unique_ptr<BIO, Free> out(BIO_new(BIO_s_mem()));
    if (!out || X509_NAME_print_ex(out.get(), X509_get_issuer_name(cert), 0, XN_FLAG_RFC2253) < 0) {
        return {};
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    // `data` points into the BIO's own memory, so it is copied before `out` is destroyed.
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

// Compares the names first and tries the signature only when they differ.
bool SelfIssued(X509* cert)
{
    if (X509_NAME_cmp(X509_get_subject_name(cert), X509_get_issuer_name(cert)) == 0) {
        return true;
    }
    // A signature of its own under a made-up issuer's name is no less its own.
    EVP_PKEY* key = X509_get0_pubkey(cert);
    // The key is borrowed from the certificate and must not be freed; it is null when the public
    // key cannot be decoded.
    return key != nullptr && X509_verify(cert, key) == 1;
}

// Leaves OpenSSL's errors on the queue, so a caller holds a ClearErrorsOnExit of its own.
std::unique_ptr<X509, Free> FirstCertificate(std::string_view pem)
{
    const auto bio = MemoryBio(pem);
    if (!bio) {
        return nullptr;
    }
    return std::unique_ptr<X509, Free>(PEM_read_bio_X509(bio.get(), nullptr, NoPassword, nullptr));
}

} // namespace

std::optional<CertificateFacts> ReadCertificate(std::string_view pem, WallClockOf wallClock)
{
    // Declared before the OpenSSL objects so that it is destroyed after them and also clears what
    // freeing them may leave behind.
    const ClearErrorsOnExit clear;
    const auto bio = MemoryBio(pem);
    if (!bio) {
        return std::nullopt;
    }
    const std::unique_ptr<X509, Free> cert(PEM_read_bio_X509(bio.get(), nullptr, NoPassword, nullptr));
    if (!cert) {
        return std::nullopt;
    }
    const auto notBefore = Instant(X509_get0_notBefore(cert.get()));
    const auto notAfter = Instant(X509_get0_notAfter(cert.get()));
    if (!notBefore || !notAfter) {
        return std::nullopt;
    }
    return CertificateFacts{CommonName(cert.get()), wallClock(*notBefore), wallClock(*notAfter), IssuerName(cert.get()),
                            SelfIssued(cert.get())};
}

bool ReadsAsPrivateKey(std::string_view pem)
{
    const ClearErrorsOnExit clear;
    const auto bio = MemoryBio(pem);
    if (!bio) {
        return false;
    }
    const std::unique_ptr<EVP_PKEY, Free> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassword, nullptr));
    return key != nullptr;
}

// Loads the CA text into a store of trust anchors, then has OpenSSL build and verify a chain from
// the certificate to one of them. Input that cannot be read, on either side, gives NotIssuedByCa.
IssuerRelation CheckIssuer(std::string_view certificatePem, std::string_view caPem)
{
    const ClearErrorsOnExit clear;
    const std::unique_ptr<X509, Free> cert = FirstCertificate(certificatePem);
    const std::unique_ptr<X509_STORE, Free> store(X509_STORE_new());
    const auto bio = MemoryBio(caPem);
    if (!cert || !store || !bio) {
        return IssuerRelation::NotIssuedByCa;
    }
    int anchors = 0;
    bool issuerAmongThem = false;
    while (const std::unique_ptr<X509, Free> ca{PEM_read_bio_X509(bio.get(), nullptr, NoPassword, nullptr)}) {
        // The store takes its own reference, so `ca` may be freed at the end of each round.
        if (X509_STORE_add_cert(store.get(), ca.get()) != 1) {
            return IssuerRelation::NotIssuedByCa;
        }
        issuerAmongThem =
            issuerAmongThem || X509_NAME_cmp(X509_get_subject_name(ca.get()), X509_get_issuer_name(cert.get())) == 0;
        ++anchors;
    }
    // The loop ends at the first read that yields no certificate, so an empty text and one without
    // certificates both arrive here with a count of 0.
    if (anchors == 0) {
        return IssuerRelation::NotIssuedByCa;
    }
    // The certificate's own dates are checked by the caller against its
    // clock, with some leeway; an expired CA does not make a fresh
    // certificate any less its own.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_NO_CHECK_TIME);
    const std::unique_ptr<X509_STORE_CTX, Free> context(X509_STORE_CTX_new());
    // The null is the list of intermediates: only certificates from the CA text can complete the
    // chain.
    if (!context || X509_STORE_CTX_init(context.get(), store.get(), cert.get(), nullptr) != 1) {
        return IssuerRelation::NotIssuedByCa;
    }
    if (X509_verify_cert(context.get()) == 1) {
        return IssuerRelation::IssuedByCa;
    }
    // By name alone: a certificate that names one of them but fails its
    // signature is never another CA's.
    return issuerAmongThem ? IssuerRelation::NotIssuedByCa : IssuerRelation::OtherIssuer;
}

bool KeyBelongsToCertificate(std::string_view certificatePem, std::string_view keyPem)
{
    const ClearErrorsOnExit clear;
    const std::unique_ptr<X509, Free> cert = FirstCertificate(certificatePem);
    const auto bio = MemoryBio(keyPem);
    if (!cert || !bio) {
        return false;
    }
    const std::unique_ptr<EVP_PKEY, Free> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassword, nullptr));
    // Compares the key's public half with the certificate's public key. A key that needs a
    // password was not read and counts as not belonging.
    return key && X509_check_private_key(cert.get(), key.get()) == 1;
}

std::optional<std::string> Sha256Fingerprint(std::string_view pem)
{
    const ClearErrorsOnExit clear;
    const std::unique_ptr<X509, Free> cert = FirstCertificate(pem);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!cert || X509_digest(cert.get(), EVP_sha256(), digest, &length) != 1) {
        return std::nullopt;
    }
    static constexpr char Hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xa7 gives index 10, "a", then index 7, "7".
        text += Hex[digest[i] >> 4];
        text += Hex[digest[i] & 0x0f];
    }
    return text;
}

} // namespace corvinel
