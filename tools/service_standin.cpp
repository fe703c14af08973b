// SPDX-License-Identifier: GPL-3.0-or-later
// Dev tool for tools/screenshots.sh.
//
//   service_standin serve FOLDER [real]  the loopback stand-in of the
//       service (tests/support/ServiceFixture.h); prints the build settings
//       that point the program at it, one NAME=value a line, then serves until
//       its standard input ends. A line "new-cert" on standard input makes the
//       certificate address hand out a newly issued certificate from then on,
//       as the real service does for each request. With "real", the service's
//       own shapes: 28-day client certificates from a CA of their own, and
//       gateways with transports of their own.
//   service_standin grab WINDOW-ID FILE  saves what the X display shows of a
//       window as PNG.
#include "support/ServiceFixture.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>

namespace {

int Serve(const std::string& folder, corvinel::test::ServiceShapes shapes)
{
    corvinel::test::ServiceFixture service(folder, shapes);
    service.serve();
    const corvinel::Settings settings = service.settings();
    std::cout << "CORVINEL_PROVIDER_DOCUMENT_URL=" << settings.providerDocumentUrl << '\n'
              << "CORVINEL_RENEWAL_CERT_URL=" << settings.renewalCertUrl << '\n'
              << "CORVINEL_EXTRA_CA_FILE=" << settings.extraCaFile << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "new-cert") {
            const corvinel::test::KeyPair fresh =
                shapes == corvinel::test::ServiceShapes::Real
                    ? corvinel::test::ServiceFixture::IssueClientCertificate(service.pki().clientCa, std::time(nullptr))
                    : service.pki().serviceCa.issue({.commonName = "UNLIMITED",
                                                     .notAfterOffsetSeconds = 35L * 86400,
                                                     .serverAuth = false,
                                                     .rsaPkcs1 = true});
            service.api.route("/3/cert", corvinel::test::Ok(fresh.privateKeyPem + fresh.certificatePem, "text/plain"));
        }
    }
    return 0;
}

int Grab(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const WId window = static_cast<WId>(std::stoul(argv[2], nullptr, 0));
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(window);
    if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "service_standin: cannot grab window %s into %s\n", argv[2], argv[3]);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "serve" && (argc == 3 || (argc == 4 && std::string(argv[3]) == "real"))) {
        return Serve(argv[2], argc == 4 ? corvinel::test::ServiceShapes::Real : corvinel::test::ServiceShapes::Simple);
    }
    if (command == "grab" && argc == 4) {
        return Grab(argc, argv);
    }
    std::fprintf(stderr, "usage: service_standin serve FOLDER [real] | grab WINDOW-ID FILE\n");
    return 2;
}
