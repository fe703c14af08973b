// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_APP_ERRORPROMPT_H
#define CORVINEL_APP_ERRORPROMPT_H

#include <QString>

#include <memory>
#include <optional>
#include <string>

class QMessageBox;
class QWidget;

namespace corvinel {

// The prompt that shows a failure's message, with OK (go on) and Abort (end
// the program).
class ErrorPrompt {
public:
    enum class Answer { Ok, Abort };

    // The message as shown: read as UTF-8, or as Latin-1 when it is not valid
    // UTF-8; a "." is appended unless it is empty or already ends with one.
    static QString messageText(const std::string& message);
    // The message text followed by the two lines about OK and Abort.
    static QString fullText(const std::string& message);
    // The executable's file name without folder and extension.
    static QString caption(const QString& applicationFilePath);

    // The dialog itself, not yet shown: error icon, "&OK" as the default and
    // the answer to Escape and closing, and "Abort".
    static std::unique_ptr<QMessageBox> createBox(QWidget* parent, const QString& caption, const QString& text);
    // The answer a finished box gave.
    static Answer answerOf(const QMessageBox& box);

    // Shows the prompt modally and returns the user's answer. When a next
    // answer is set, it is used up instead of showing anything.
    static Answer ask(QWidget* parent, const QString& caption, const QString& text);

    // Test hooks: answer the next prompt without showing it, and see what the
    // last prompt showed.
    static void setNextAnswer(Answer answer);
    struct Shown {
        QString caption;
        QString text;
    };
    static std::optional<Shown> lastShown();
    static void forgetLastShown();
};

} // namespace corvinel

#endif
