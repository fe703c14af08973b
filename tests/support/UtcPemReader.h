#ifndef CORVINEL_TESTS_SUPPORT_UTCPEMREADER_H
#define CORVINEL_TESTS_SUPPORT_UTCPEMREADER_H

#include "core/Certificate.h"
#include "certificate/Certificate.h"
#include "certificate/IssuerRelation.h"

#include <chrono>

namespace corvinel::test {

// An instant as a day count of UTC wall-clock time.
inline LocalDateTime UtcDayCount(std::chrono::sys_seconds instant)
{
    using namespace std::chrono;
    const sys_days day = floor<days>(instant);
    const year_month_day date(day);
    const hh_mm_ss time(instant - day);
    return ToLocalDateTime({static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
                            static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(time.hours().count()),
                            static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count())});
}

// OpenSSL's reading as the program does it, the dates kept in UTC: core's
// tests do not depend on the machine's time zone (the window's tests cover
// the local time).
inline PemReader UtcPemReader()
{
    PemReader reader;
    reader.certificate = [](const std::string& block) -> std::optional<CertificateFacts> {
        const std::optional<CertificateInfo> info = ReadCertificate(block);
        if (!info) {
            return std::nullopt;
        }
        return CertificateFacts{info->subjectCommonName, UtcDayCount(info->notBefore), UtcDayCount(info->notAfter),
                                info->issuerName};
    };
    reader.privateKey = [](const std::string& block) { return ReadsAsPrivateKey(block); };
    reader.issuedBy = [](const std::string& block, const std::string& caText) {
        return RelationOf(CheckIssuer(block, caText));
    };
    reader.keyBelongs = [](const std::string& certificate, const std::string& key) {
        return KeyBelongsToCertificate(certificate, key);
    };
    reader.sha256Fingerprint = [](const std::string& text) { return Sha256Fingerprint(text); };
    return reader;
}

} // namespace corvinel::test

#endif
