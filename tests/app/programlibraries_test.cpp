// SPDX-License-Identifier: GPL-3.0-or-later
// The window program starts without libcurl and OpenSSL: both come with the
// network module, at the first request or the first certificate read
// (net/NetModule.h).
#include <gtest/gtest.h>

#include <QProcess>

namespace {

TEST(ProgramLibraries, NeitherLibcurlNorOpenSslAtStart)
{
#ifndef __linux__
    GTEST_SKIP() << "the libraries are bound late on Linux only";
#endif
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("--dynamic"), QStringLiteral(CORVINEL_PROGRAM)});
    ASSERT_TRUE(readelf.waitForFinished(10000)) << "readelf did not run";
    const QString needed = QString::fromLocal8Bit(readelf.readAllStandardOutput());
    ASSERT_TRUE(needed.contains(QLatin1String("libQt6Widgets"))) << needed.toStdString();
    for (const char* library : {"libcurl", "libcrypto", "libssl"}) {
        EXPECT_FALSE(needed.contains(QLatin1String(library))) << library << "\n" << needed.toStdString();
    }
}

} // namespace
