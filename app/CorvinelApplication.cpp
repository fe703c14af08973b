// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CorvinelApplication.h"

#include "app/ErrorPrompt.h"
#include "core/Failure.h"
#include "ui/FailureGuard.h"

#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace corvinel {

namespace {

// Shows the failure's message in the prompt; returns the user's answer.
ErrorPrompt::Answer ShowFailure(std::exception_ptr failure)
{
    std::string message;
    try {
        std::rethrow_exception(failure);
    } catch (const Failure& e) {
        message = e.what();
        // The prompt keeps to the message; the cause goes where a user who
        // started the program from a terminal, or a log, can see it.
        if (e.cause()[0] != '\0') {
            std::fprintf(stderr, "%s: %s\n", QCoreApplication::applicationName().toLocal8Bit().constData(),
                         MessageWithCause(e).c_str());
        }
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        // Nothing of ours throws anything else; show the prompt all the same.
    }
    return ErrorPrompt::ask(QApplication::activeWindow(), ErrorPrompt::caption(QCoreApplication::applicationFilePath()),
                            ErrorPrompt::fullText(message));
}

} // namespace

CorvinelApplication::CorvinelApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    SetFailureHandler(&CorvinelApplication::reportFailure);
}

CorvinelApplication::~CorvinelApplication()
{
    SetFailureHandler(nullptr);
}

bool CorvinelApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleFailure(std::current_exception());
        return false;
    }
}

int CorvinelApplication::run(const std::function<std::unique_ptr<QWidget>()>& createMainWindow)
{
    std::unique_ptr<QWidget> mainWindow;
    try {
        mainWindow = createMainWindow();
    } catch (...) {
        ShowFailure(std::current_exception());
        return EXIT_FAILURE;
    }
    mainWindow->show();
    return exec();
}

void CorvinelApplication::reportFailure(std::exception_ptr failure)
{
    if (ShowFailure(failure) == ErrorPrompt::Answer::Abort) {
        // At once: no window closes, no further prompt, no clean-up that
        // could fail again.
        std::_Exit(EXIT_FAILURE);
    }
}

} // namespace corvinel
