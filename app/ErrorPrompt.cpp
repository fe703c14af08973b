// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ErrorPrompt.h"

#include "system/MessageText.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace corvinel {

namespace {

// Set by setNextAnswer and used up by the next ask, so it replaces one dialog only.
std::optional<ErrorPrompt::Answer> g_nextAnswer;
std::optional<ErrorPrompt::Shown> g_lastShown;

constexpr char AbortButtonProperty[] = "corvinelAbortButton";

} // namespace

QString ErrorPrompt::messageText(const std::string& message)
{
    return QString::fromStdString(MessageText(message));
}

QString ErrorPrompt::fullText(const std::string& message)
{
    // One arg call fills all three places in a single pass, so a message that itself contains "%2"
    // is shown as it is.
    return QStringLiteral("%1%2Press OK to ignore and risk data corruption.%3Press Abort to kill the program.")
        .arg(messageText(message), QStringLiteral("\r\n\r\n"), QStringLiteral("\r\n"));
}

QString ErrorPrompt::caption(const QString& applicationFilePath)
{
    // completeBaseName drops only the last extension, as a renamed
    // "corvinel.old.exe" should read "corvinel.old".
    return QFileInfo(applicationFilePath).completeBaseName();
}

std::unique_ptr<QMessageBox> ErrorPrompt::createBox(QWidget* parent, const QString& caption, const QString& text)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setIcon(QMessageBox::Critical);
    box->setWindowTitle(caption);
    // Without this Qt guesses the format, and a message with tags in it could be rendered as rich
    // text.
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    QPushButton* ok = box->addButton(QStringLiteral("&OK"), QMessageBox::AcceptRole);
    QPushButton* abort = box->addButton(QStringLiteral("Abort"), QMessageBox::DestructiveRole);
    box->setDefaultButton(ok);
    // Escape and the title bar's close button both answer OK.
    box->setEscapeButton(ok);
    // The box carries its own Abort button, so answerOf needs nothing but the box. It is stored as
    // QObject*, the type answerOf asks for.
    box->setProperty(AbortButtonProperty, QVariant::fromValue(static_cast<QObject*>(abort)));
    return box;
}

ErrorPrompt::Answer ErrorPrompt::answerOf(const QMessageBox& box)
{
    const auto* abort = box.property(AbortButtonProperty).value<QObject*>();
    // The null test matters: with no button clicked and no property set, both pointers are null
    // and would compare equal, giving Abort.
    return box.clickedButton() != nullptr && box.clickedButton() == abort ? Answer::Abort : Answer::Ok;
}

ErrorPrompt::Answer ErrorPrompt::ask(QWidget* parent, const QString& caption, const QString& text)
{
    // Recorded before the preset answer is looked at, so lastShown also reports prompts that never
    // appeared.
    g_lastShown = Shown{caption, text};
    if (g_nextAnswer) {
        const Answer answer = *g_nextAnswer;
        g_nextAnswer.reset();
        return answer;
    }
    const std::unique_ptr<QMessageBox> box = createBox(parent, caption, text);
    // The result of exec is not used, since for custom buttons it is an opaque value; answerOf
    // looks at the clicked button.
    box->exec();
    return answerOf(*box);
}

void ErrorPrompt::setNextAnswer(Answer answer)
{
    g_nextAnswer = answer;
}

std::optional<ErrorPrompt::Shown> ErrorPrompt::lastShown()
{
    return g_lastShown;
}

void ErrorPrompt::forgetLastShown()
{
    g_lastShown.reset();
}

} // namespace corvinel
