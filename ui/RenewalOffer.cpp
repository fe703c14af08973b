// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/RenewalOffer.h"

#include "cli/RenewalSchedule.h"
#include "core/Failure.h"
#include "core/ProfileSummary.h"
#include "system/FileAccess.h"
#include "system/MessageText.h"
#include "system/TextFile.h"
#include "system/Utf8.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>

#include <vector>

namespace corvinel {

namespace {

bool g_offered = true;

// The corvinel-cli installed beside the window, which the Windows task runs.
std::string CliBesideWindow()
{
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("corvinel-cli.exe");
#else
    const QString name = QStringLiteral("corvinel-cli");
#endif
    return ToUtf8(QDir::toNativeSeparators(QDir(QCoreApplication::applicationDirPath()).filePath(name)));
}

// Shows one box and returns the index of the button pressed: the first is
// the default, and Escape and the title bar's close button answer the one
// that changes nothing, `unchanged`.
std::size_t Ask(QWidget* parent, QMessageBox::Icon icon, const QString& text, const QString& details,
                const std::vector<QString>& answers, std::size_t unchanged)
{
    QMessageBox box(parent);
    box.setIcon(icon);
    box.setWindowTitle(parent->window()->windowTitle());
    // Paths and the system's messages are shown as written, never as markup.
    box.setTextFormat(Qt::PlainText);
    // One label: a box with informative text is only as wide as its first
    // line, and a path would be broken over many.
    box.setText(details.isEmpty() ? text : text + QStringLiteral("\n\n") + details);
    std::vector<QPushButton*> buttons;
    for (const QString& answer : answers) {
        buttons.push_back(box.addButton(answer, buttons.empty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    }
    box.setDefaultButton(buttons.front());
    box.setEscapeButton(buttons.at(unchanged));
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i]) {
            return i;
        }
    }
    return unchanged;
}

// The profile is saved by now; a scheduler that fails is no failure of the
// save, so it is told here in a sentence of its own and not in the error prompt.
void Tell(QWidget* parent, const QString& sentence, const Failure& why)
{
    Ask(parent, QMessageBox::Warning, sentence, FromUtf8(MessageText(why.what())), {QStringLiteral("&OK")}, 0);
}

} // namespace

void OfferRenewal(QWidget* parent, const QString& path, const std::string& text)
{
    const ProfileSummary summary = SummarizeProfile(text);
    if (!g_offered || !summary.hasCertificateBlock || !summary.hasKeyBlock) {
        return;
    }
    // As corvinel-cli schedule spells it, so that one file has one timer or
    // task whichever program registered it.
    const std::string profile = AbsoluteFilePath(SystemPath(path));
#ifdef Q_OS_WIN
    const QString shown = FromUtf8(profile);
#else
    const QString shown = QFile::decodeName(QByteArray::fromStdString(profile));
#endif
    bool scheduled = false;
    try {
        scheduled = IsRenewalScheduled(profile);
    } catch (const Failure& failure) {
        Tell(parent, QStringLiteral("This system cannot renew the profile daily."), failure);
        return;
    }

    if (scheduled) {
        const std::size_t answer =
            Ask(parent, QMessageBox::Information, QStringLiteral("The system already renews this profile daily."),
                shown, {QStringLiteral("&OK"), QStringLiteral("&Stop renewing")}, 0);
        if (answer == 1) {
            try {
                UnscheduleRenewal(profile);
            } catch (const Failure& failure) {
                Tell(parent, QStringLiteral("The system did not stop the daily renewal."), failure);
            }
        }
        return;
    }
    const std::size_t answer =
        Ask(parent, QMessageBox::Question, QStringLiteral("Renew this profile automatically?"),
            QStringLiteral("Its client certificate runs out after a few weeks. The system can put a new one into "
                           "this file once it has 10 days or fewer left, checking every day, also while Corvinel "
                           "is closed:\n\n") +
                shown,
            {QStringLiteral("&Renew daily"), QStringLiteral("&Not now")}, 1);
    if (answer == 0) {
        try {
            ScheduleRenewalRunning(profile, CliBesideWindow());
        } catch (const Failure& failure) {
            Tell(parent, QStringLiteral("The system refused the daily renewal; nothing was changed."), failure);
        }
    }
}

void SetRenewalOffered(bool offered)
{
    g_offered = offered;
}

} // namespace corvinel
