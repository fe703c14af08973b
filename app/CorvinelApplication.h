// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_APP_CORVINELAPPLICATION_H
#define CORVINEL_APP_CORVINELAPPLICATION_H

#include <QApplication>

#include <exception>
#include <functional>
#include <memory>

namespace corvinel {

// The application object. Every event is delivered inside a guard: a failure
// escaping a handler goes to the error prompt and the event loop goes on.
class CorvinelApplication : public QApplication {
    Q_OBJECT

public:
    CorvinelApplication(int& argc, char** argv);
    ~CorvinelApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // Creates the main window, shows it and runs the event loop until it is
    // closed. A failure while creating it is shown in the prompt and ends the
    // program whatever the answer. Returns the exit code.
    int run(const std::function<std::unique_ptr<QWidget>()>& createMainWindow);

    // Shows a failure in the error prompt (a silent abort shows nothing).
    // Abort ends the process at once; OK returns.
    static void reportFailure(std::exception_ptr failure);
};

} // namespace corvinel

#endif
