// SPDX-License-Identifier: GPL-3.0-or-later
// The error prompt's texts, caption and buttons.
#include "app/ErrorPrompt.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

using namespace corvinel;

namespace {

TEST(ErrorPromptText, MessageGetsOneFinalDot)
{
    struct Case {
        std::string message;
        QString shown;
    };
    const Case cases[] = {
        {"Could not connect", "Could not connect."},
        {"Already ends with a dot.", "Already ends with a dot."},
        {"Two dots..", "Two dots.."},
        {"", ""},
        {"Ends with a line\r\n", "Ends with a line\r\n."},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                           "e.")},
        // Not UTF-8: read as Latin-1, each byte one character.
        {"Fehler: \xFC"
         "ber \xE9t\xE9",
         QString::fromUtf8("Fehler: \xC3\xBC"
                           "ber \xC3\xA9t\xC3\xA9.")},
        {"cut \xE2\x82", QString::fromUtf8("cut \xC3\xA2\xC2\x82.")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorPrompt::messageText(c.message), c.shown) << c.message;
    }
}

TEST(ErrorPromptText, FullTextAndCaption)
{
    EXPECT_EQ(ErrorPrompt::fullText("Not found"),
              QStringLiteral("Not found.\r\n\r\nPress OK to ignore and risk data corruption.\r\n"
                             "Press Abort to kill the program."));
    EXPECT_EQ(
        ErrorPrompt::fullText(""),
        QStringLiteral("\r\n\r\nPress OK to ignore and risk data corruption.\r\nPress Abort to kill the program."));

    EXPECT_EQ(ErrorPrompt::caption("/usr/bin/corvinel"), "corvinel");
    EXPECT_EQ(ErrorPrompt::caption("/opt/tools/Renamed.exe"), "Renamed");
    EXPECT_EQ(ErrorPrompt::caption("/home/u/corvinel.old.exe"), "corvinel.old");
}

QAbstractButton* ButtonWithText(const QMessageBox& box, const QString& text)
{
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

TEST(ErrorPromptBox, OkIsDefaultAndAnswersEscapeAndClosingAbortIsTheOther)
{
    ASSERT_NE(QApplication::instance(), nullptr);
    const QString text = ErrorPrompt::fullText("Broken");
    const auto box = ErrorPrompt::createBox(nullptr, "corvinel", text);
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->windowTitle(), "corvinel");
    EXPECT_EQ(box->text(), text);
    ASSERT_EQ(box->buttons().size(), 2);
    QAbstractButton* ok = ButtonWithText(*box, "&OK");
    QAbstractButton* abort = ButtonWithText(*box, "Abort");
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(abort, nullptr);
    EXPECT_EQ(box->defaultButton(), ok);

    // Each way of ending the open prompt, and the answer it gives.
    struct Case {
        const char* name;
        std::function<void()> end;
        ErrorPrompt::Answer answer;
    };
    const Case cases[] = {
        {"Escape",
         [&] {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(box.get(), &escape);
         },
         ErrorPrompt::Answer::Ok},
        {"closed by the title bar", [&] { box->close(); }, ErrorPrompt::Answer::Ok},
        {"Enter",
         [&] {
             QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
             QApplication::sendEvent(box.get(), &enter);
         },
         ErrorPrompt::Answer::Ok},
        {"Abort clicked", [&] { abort->click(); }, ErrorPrompt::Answer::Abort},
        {"OK clicked", [&] { ok->click(); }, ErrorPrompt::Answer::Ok},
    };
    for (const Case& c : cases) {
        box->open();
        ASSERT_TRUE(box->isVisible()) << c.name;
        c.end();
        EXPECT_FALSE(box->isVisible()) << c.name;
        EXPECT_EQ(ErrorPrompt::answerOf(*box), c.answer) << c.name;
    }
}

TEST(ErrorPromptBox, NextAnswerAnswersWithoutShowingAndRecordsWhatWasShown)
{
    ErrorPrompt::forgetLastShown();
    ErrorPrompt::setNextAnswer(ErrorPrompt::Answer::Abort);
    EXPECT_EQ(ErrorPrompt::ask(nullptr, "cap", "text"), ErrorPrompt::Answer::Abort);
    ASSERT_TRUE(ErrorPrompt::lastShown().has_value());
    EXPECT_EQ(ErrorPrompt::lastShown()->caption, "cap");
    EXPECT_EQ(ErrorPrompt::lastShown()->text, "text");
}

} // namespace
