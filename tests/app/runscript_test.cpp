// SPDX-License-Identifier: GPL-3.0-or-later
// scripts/run.sh, which `make run` uses: without a display it says so in one
// line instead of starting the program.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

namespace {

struct RunResult {
    int exitCode;
    QString output;
};

RunResult RunScript(const QProcessEnvironment& environment, const QString& program)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(CORVINEL_SOURCE_DIR "/scripts/run.sh"), {program});
    EXPECT_TRUE(process.waitForFinished(10000));
    return {process.exitCode(), QString::fromLocal8Bit(process.readAll())};
}

TEST(RunScript, RefusesWithoutADisplayAndStartsWithOne)
{
    QProcessEnvironment bare;
    bare.insert("PATH", qEnvironmentVariable("PATH"));

    // /bin/true stands in for the program: it tells whether it was started.
    const RunResult refused = RunScript(bare, "/bin/true");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.output.startsWith("run.sh: no display found")) << refused.output.toStdString();
    EXPECT_EQ(refused.output.count('\n'), 1) << refused.output.toStdString();

    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        QProcessEnvironment withDisplay = bare;
        withDisplay.insert(variable, variable == std::string("QT_QPA_PLATFORM") ? "offscreen" : ":0");
        const RunResult started = RunScript(withDisplay, "/bin/true");
        EXPECT_EQ(started.exitCode, 0) << variable;
        EXPECT_EQ(started.output, "") << variable;
    }
}

} // namespace
