// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: failures escaping event handlers reach the error
// prompt and the program goes on; start-up failures end it.
#include "app/CorvinelApplication.h"
#include "app/ErrorPrompt.h"
#include "core/Failure.h"
#include "ui/FailureGuard.h"
#include "support/AccessibleEvents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>

using namespace corvinel;

namespace {

// The one application object of app_tests; it must be ours, not a plain
// QApplication, for its notify() is what is tested.
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Qt allows one application object per process, so the one made below must be the first.
        // If this fails, SetUp returns early and m_app stays null, which the reset in TearDown
        // tolerates.
        ASSERT_EQ(QCoreApplication::instance(), nullptr) << "another QApplication was made first";
        // The platform plugin is chosen while the application object is constructed, so the
        // variable has to be set before that. A value already given, such as a real display's, is
        // kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        m_app = std::make_unique<CorvinelApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    // QApplication keeps a reference to argc and uses argv for as long as it lives. They are
    // therefore members, declared before m_app so that they also outlive it, and writable because
    // Qt may take out arguments it recognises.
    int m_argc = 1;
    char m_name[10] = "app_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<CorvinelApplication> m_app;
};

// This runs during static initialisation, before any test. GoogleTest takes ownership of the
// environment, so nothing here deletes it; its SetUp only runs once the tests are started.
[[maybe_unused]] const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// Numbers from QEvent::User upwards are free for applications, so Qt itself sends no event of this
// type to the widgets.
const QEvent::Type ThrowEvent = static_cast<QEvent::Type>(QEvent::User + 1);

// A widget whose handler fails the way a step does, then counts what it got.
class FailingWidget : public QWidget {
public:
    // Must be set before a ThrowEvent arrives: calling an empty std::function throws
    // std::bad_function_call instead of the Failure a test expects.
    std::function<void()> fail;
    int delivered = 0;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == ThrowEvent) {
            // Counted before fail() throws, so a delivery that ends in an exception counts too.
            ++delivered;
            fail();
            return true;
        }
        return QWidget::event(event);
    }
};

// The whole text expected in the prompt. The message is passed with its closing full stop, also
// where the Failure was thrown without one: "Broken" would be expected as "Broken.".
QString Prompt(const QString& message)
{
    return message + "\r\n\r\nPress OK to ignore and risk data corruption.\r\nPress Abort to kill the program.";
}

class ApplicationTest : public ::testing::Test {
protected:
    // The last prompt is static state that outlives a test. Without this, a prompt from an earlier
    // test could satisfy a check here, or break the one that expects none.
    void SetUp() override { ErrorPrompt::forgetLastShown(); }
};

TEST_F(ApplicationTest, FailureInAHandlerIsPromptedAndTheLoopGoesOn)
{
    FailingWidget widget;
    widget.fail = [] { throw Failure("Connect to riseup.net:443 failed.", "certificate has expired"); };

    // The prompt shows the message alone; the cause goes to standard error.
    QEvent first(ThrowEvent);
    // The answer has to be in place before the event is sent, since sendEvent runs the handler,
    // and with it the prompt, before it returns.
    ErrorPrompt::setNextAnswer(ErrorPrompt::Answer::Ok);
    testing::internal::CaptureStderr();
    QCoreApplication::sendEvent(&widget, &first);
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                testing::HasSubstr("app_tests: Connect to riseup.net:443 failed. (certificate has expired)\n"));
    ASSERT_TRUE(ErrorPrompt::lastShown().has_value());
    EXPECT_EQ(ErrorPrompt::lastShown()->caption, QStringLiteral("app_tests"));
    EXPECT_EQ(ErrorPrompt::lastShown()->text, Prompt("Connect to riseup.net:443 failed."));

    // The same widget still receives events, also through the posted queue.
    ErrorPrompt::forgetLastShown();
    widget.fail = [] { throw Failure("Second."); };
    ErrorPrompt::setNextAnswer(ErrorPrompt::Answer::Ok);
    testing::internal::CaptureStderr();
    // The queue takes ownership of a posted event and deletes it, hence the new; the event sent
    // directly above can live on the stack.
    QCoreApplication::postEvent(&widget, new QEvent(ThrowEvent));
    // Delivers the queued event right here, so the test needs no running event loop.
    QCoreApplication::sendPostedEvents(&widget, ThrowEvent);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::Not(testing::HasSubstr("Second.")))
        << "a failure without a cause has nothing to add to the prompt";
    // One event sent directly and one posted.
    EXPECT_EQ(widget.delivered, 2);
    ASSERT_TRUE(ErrorPrompt::lastShown().has_value());
    EXPECT_EQ(ErrorPrompt::lastShown()->text, Prompt("Second."));
}

TEST_F(ApplicationTest, FailureInAClickHandlerReachesThePrompt)
{
    // A real click: press and release delivered to a button whose clicked
    // handler fails. The handler runs guarded, as the window's handlers do:
    // an exception must not pass through Qt's signal emission.
    QPushButton button("Get provider data");
    button.resize(120, 30);
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&clicks] {
        RunGuarded([&clicks] {
            ++clicks;
            throw Failure("Unable to create file \"/x\": Not a directory");
        });
    });
    // The middle of the 120 by 30 button. The release must fall inside the button too, or no click
    // is emitted.
    const QPointF centre(60, 15);
    // The second round shows that the button still works after its handler has failed once.
    for (int round = 0; round < 2; ++round) {
        ErrorPrompt::forgetLastShown();
        ErrorPrompt::setNextAnswer(ErrorPrompt::Answer::Ok);
        QMouseEvent press(QEvent::MouseButtonPress, centre, button.mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, centre, button.mapToGlobal(centre), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&button, &press);
        // The clicked signal is emitted during the release, so the prompt has come and gone when
        // this returns.
        QCoreApplication::sendEvent(&button, &release);
        ASSERT_TRUE(ErrorPrompt::lastShown().has_value()) << "round " << round;
        EXPECT_EQ(ErrorPrompt::lastShown()->text, Prompt("Unable to create file \"/x\": Not a directory."));
    }
    EXPECT_EQ(clicks, 2);
}

// A screen reader reads the real prompt out: it appears as an alert whose
// text is the whole prompt, titled with the caption.
TEST_F(ApplicationTest, ThePromptIsAnAlertCarryingItsFullText)
{
    // Set up before the failure, so that it is already listening when the prompt raises its alert.
    test::AccessibleEvents events;
    FailingWidget widget;
    widget.fail = [] { throw Failure("Could not connect to server"); };
    // Copies of what the prompt exposed, because the box itself is no longer there to ask when the
    // checks run.
    struct Seen {
        QAccessible::Role role;
        QString name;
        QString text;
        bool alerted;
    };
    std::optional<Seen> seen;
    // No answer is set in advance here, so the real prompt comes up and holds sendEvent below. The
    // timer fires in the prompt's own event loop, and looks at it from there.
    QTimer poll;
    int polls = 0;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr) {
            // 250 polls of 20 ms give the prompt about five seconds to appear.
            if (++polls == 250) {
                ADD_FAILURE() << "no prompt came up";
                poll.stop();
            }
            return;
        }
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
        bool alerted = false;
        for (const test::AccessibleEvents::Heard& heard : events.of(QAccessible::Alert)) {
            // Only an alert raised for the prompt's own box counts, not one from another object.
            alerted = alerted || heard.object == box;
        }
        seen = Seen{iface->role(), iface->text(QAccessible::Name), iface->text(QAccessible::Value), alerted};
        // Everything is read before this key press, which dismisses the prompt and lets the
        // sendEvent below return.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(box, &escape);
    });
    poll.start();
    QEvent event(ThrowEvent);
    QCoreApplication::sendEvent(&widget, &event);
    poll.stop();

    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->role, QAccessible::AlertMessage);
    EXPECT_EQ(seen->name, QStringLiteral("app_tests"));
    EXPECT_EQ(seen->text, Prompt("Could not connect to server."));
    EXPECT_TRUE(seen->alerted);
    ASSERT_TRUE(ErrorPrompt::lastShown().has_value());
    EXPECT_EQ(ErrorPrompt::lastShown()->text, seen->text);
}

TEST_F(ApplicationTest, AbortEndsTheProgramAtOnce)
{
    // The child process starts the test binary afresh and runs just this test, instead of carrying
    // on from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // If Abort let the handler return, the child would print "still running" and exit with 0,
    // failing both the exit code and the output check.
    EXPECT_EXIT(
        {
            FailingWidget widget;
            widget.fail = [] { throw Failure("Broken"); };
            ErrorPrompt::setNextAnswer(ErrorPrompt::Answer::Abort);
            QEvent event(ThrowEvent);
            QCoreApplication::sendEvent(&widget, &event);
            std::fprintf(stderr, "still running\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), ::testing::Not(::testing::HasSubstr("still running")));
}

TEST_F(ApplicationTest, StartUpFailureIsPromptedAndEndsTheProgram)
{
    auto* app = qobject_cast<CorvinelApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    // Even with Ok, which lets the program go on after a failing handler, a failure at start-up
    // has to end it: there is no window to return to.
    ErrorPrompt::setNextAnswer(ErrorPrompt::Answer::Ok);
    const int code =
        app->run([]() -> std::unique_ptr<QWidget> { throw Failure("Form resource MainWindow not found"); });
    EXPECT_EQ(code, EXIT_FAILURE);
    ASSERT_TRUE(ErrorPrompt::lastShown().has_value());
    EXPECT_EQ(ErrorPrompt::lastShown()->text, Prompt("Form resource MainWindow not found."));
}

TEST_F(ApplicationTest, RunShowsTheWindowAndEndsWhenItCloses)
{
    auto* app = qobject_cast<CorvinelApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    QWidget* shown = nullptr;
    bool wasVisible = false;
    const int code = app->run([&]() {
        auto window = std::make_unique<QWidget>();
        shown = window.get();
        // A zero timer fires once the event loop runs, so wasVisible tells whether the window was
        // shown by then. Closing this last window is what ends the loop and lets run() return.
        QTimer::singleShot(0, window.get(), [&] {
            wasVisible = shown->isVisible();
            shown->close();
        });
        // Ownership passes to run(), so shown is only used inside the timer's handler, while the
        // window is sure to exist.
        return window;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(wasVisible);
    EXPECT_FALSE(ErrorPrompt::lastShown().has_value());
}

} // namespace
