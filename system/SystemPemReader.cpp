#include "system/SystemPemReader.h"

#include "net/Certificate.h"
#include "system/SystemRegionalSettings.h"

namespace corvinel {

PemReader SystemPemReader()
{
    PemReader reader;
    reader.certificate = [](const std::string& block) -> std::optional<CertificateFacts> {
        const std::optional<CertificateInfo> info = ReadCertificate(block);
        if (!info) {
            return std::nullopt;
        }
        return CertificateFacts{info->subjectCommonName, LocalWallClock(info->notBefore),
                                LocalWallClock(info->notAfter)};
    };
    reader.privateKey = [](const std::string& block) { return ReadsAsPrivateKey(block); };
    return reader;
}

} // namespace corvinel
