// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CLI_RENEWALSCHEDULE_H
#define CORVINEL_CLI_RENEWALSCHEDULE_H

// A profile's daily renewal ("renew FILE --if-expires-within 10") handed to
// the system's own scheduler: the user manager's corvinel-renew@ timer on
// Linux (ScheduleSystemd.cpp), a task of the user's in the Windows Task
// Scheduler (ScheduleTaskScheduler.cpp). Paths and names are UTF-8.

#include <string>

namespace corvinel {

// Registers the renewal of the profile at `profile`, an absolute path in
// the system's own spelling, and starts it; registering it again replaces
// it. Returns the timer's or the task's name. Throws Failure with the
// scheduler's own message when it refuses.
std::string ScheduleRenewal(const std::string& profile);
// Removes what ScheduleRenewal registered for that path; its name.
std::string UnscheduleRenewal(const std::string& profile);
// The same registration made by another program of the installation (the
// window): the task runs `cliProgram`, the corvinel-cli beside it, where
// ScheduleRenewal's runs the program that registers it. Linux's unit names
// the installed corvinel-cli itself, so there the two are one.
std::string ScheduleRenewalRunning(const std::string& profile, const std::string& cliProgram);
// Whether the system renews that path daily: the timer enabled and active,
// the task registered. Throws Failure with the scheduler's own message when
// it cannot be asked (no user manager, the units not installed).
bool IsRenewalScheduled(const std::string& profile);

// The pieces both systems' registrations are made of, for any system.

// `path` (absolute, without "." or ".." parts) as `systemd-escape --path`
// writes it: the instance name of a template unit.
std::string SystemdEscapePath(const std::string& path);
// "corvinel-renew@<escaped path>.timer"
std::string RenewalTimerName(const std::string& profile);

// One argument quoted so that Windows programs' command-line parsing
// (CommandLineToArgvW, the C run time) gives it back unchanged.
std::string WindowsQuotedArgument(const std::string& argument);
// Text for an XML element or attribute value.
std::string XmlEscaped(const std::string& text);
// "Corvinel\Renew " and a hash of `profileKey` (the path as Windows
// compares file names): the same for one file every time, a valid task
// name whatever the path holds.
std::string RenewalTaskName(const std::string& profileKey);
// The task definition (Task Scheduler schema 1.2) that runs `program` with
// renew "<profile>" --if-expires-within 10 every day for the user who
// registers it, without raising its rights, and makes up a missed day as
// soon as it can. UTF-8 here; its declaration says UTF-16, the encoding
// schtasks reads it in.
std::string RenewalTaskXml(const std::string& program, const std::string& profile);

} // namespace corvinel

#endif
