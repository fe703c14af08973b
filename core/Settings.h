#ifndef CORVINEL_CORE_SETTINGS_H
#define CORVINEL_CORE_SETTINGS_H

#include <string>

namespace corvinel {

// The addresses and credits the program uses. The application fills them
// from its build settings; tests fill them with their own values.
struct Settings {
    std::string providerDocumentUrl;
    std::string renewalCertUrl;
    std::string generatorAuthor;
    std::string projectPageUrl;
    std::string serviceVpnPageUrl;
    std::string openVpnDownloadsUrl;
    std::string tunnelblickUrl;
    // PEM file trusted beside the system CA store; empty for none.
    std::string extraCaFile;
    // Seconds without a received byte before a request is given up.
    int readTimeoutSeconds = 30;
};

} // namespace corvinel

#endif
