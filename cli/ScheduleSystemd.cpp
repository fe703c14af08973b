// SPDX-License-Identifier: GPL-3.0-or-later
// The renewal timer of the user manager: corvinel-renew@.timer with the
// profile's escaped path as its instance, started and enabled by systemctl.
#include "cli/RenewalSchedule.h"

#include "core/Failure.h"

#include <QProcess>

namespace corvinel {

namespace {

// Arguments go to systemctl as they are, never through a shell: no path can
// change what it does. Runs it to its end.
void RunToEnd(QProcess& systemctl, const QStringList& arguments)
{
    systemctl.setProgram(QStringLiteral("systemctl"));
    systemctl.setArguments(QStringList{QStringLiteral("--user")} + arguments);
    systemctl.setStandardInputFile(QProcess::nullDevice());
    systemctl.start();
    if (!systemctl.waitForStarted(-1)) {
        throw Failure("Unable to run systemctl: " + systemctl.errorString().toStdString());
    }
    systemctl.waitForFinished(-1);
}

// What systemctl said when it failed, or how it ended.
[[noreturn]] void FailAsSystemctlSays(QProcess& systemctl)
{
    const std::string said = QString::fromUtf8(systemctl.readAllStandardError()).trimmed().toStdString();
    if (!said.empty()) {
        throw Failure("systemctl: " + said);
    }
    throw Failure(systemctl.exitStatus() == QProcess::NormalExit
                      ? "systemctl ended with exit status " + std::to_string(systemctl.exitCode())
                      : "systemctl crashed");
}

void RunSystemctl(const QStringList& arguments)
{
    QProcess systemctl;
    RunToEnd(systemctl, arguments);
    if (systemctl.exitStatus() == QProcess::NormalExit && systemctl.exitCode() == 0) {
        return;
    }
    FailAsSystemctlSays(systemctl);
}

} // namespace

std::string ScheduleRenewal(const std::string& profile)
{
    const std::string timer = RenewalTimerName(profile);
    const QString unit = QString::fromStdString(timer);
    // Started first: "enable --now" links the unit even when no user manager
    // answers, and would leave it enabled behind a failure.
    RunSystemctl({QStringLiteral("start"), unit});
    try {
        RunSystemctl({QStringLiteral("enable"), unit});
    } catch (const Failure&) {
        try {
            RunSystemctl({QStringLiteral("stop"), unit});
        } catch (const Failure&) {
            // The enable's message is the one that tells what went wrong.
        }
        throw;
    }
    return timer;
}

std::string UnscheduleRenewal(const std::string& profile)
{
    const std::string timer = RenewalTimerName(profile);
    RunSystemctl({QStringLiteral("disable"), QStringLiteral("--now"), QString::fromStdString(timer)});
    return timer;
}

} // namespace corvinel

namespace corvinel {

namespace {

// The state word systemctl prints for a question about a unit ("enabled",
// "inactive"); it answers with one whatever its exit status. Without one it
// could not answer, and its message is the failure's.
std::string SystemctlState(const QStringList& arguments)
{
    QProcess systemctl;
    RunToEnd(systemctl, arguments);
    const std::string state = QString::fromUtf8(systemctl.readAllStandardOutput()).trimmed().toStdString();
    if (systemctl.exitStatus() == QProcess::NormalExit && !state.empty()) {
        return state;
    }
    FailAsSystemctlSays(systemctl);
}

} // namespace

std::string ScheduleRenewalRunning(const std::string& profile, const std::string& /*cliProgram*/)
{
    // The service unit runs @BINDIR@/corvinel-cli, fixed when installing.
    return ScheduleRenewal(profile);
}

bool IsRenewalScheduled(const std::string& profile)
{
    const QString unit = QString::fromStdString(RenewalTimerName(profile));
    // Both asked: unit files can be read without a user manager, so only
    // is-active finds out that none answers.
    const std::string active = SystemctlState({QStringLiteral("is-active"), unit});
    const std::string enabled = SystemctlState({QStringLiteral("is-enabled"), unit});
    return enabled == "enabled" && active == "active";
}

} // namespace corvinel
