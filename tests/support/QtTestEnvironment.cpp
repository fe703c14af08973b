// SPDX-License-Identifier: GPL-3.0-or-later
// The one QApplication of the ui_tests program. Widgets need it before any
// test builds them, and gtest_main gives no place of our own to make it.

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

#ifdef _WIN32
#include <cstdlib>
#include <ctime>
#endif

namespace {

class QtTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // No display here or in CI; the offscreen platform runs real widgets.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
#ifdef _WIN32
        // Wine passes its own TZ (a zone name, which picks the system's zone)
        // into the environment, where the C runtime would misread it: the
        // tests follow the system's zone, as a Windows user's programs do.
        ::_putenv_s("TZ", "");
        ::_tzset();
#endif
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }

    void TearDown() override
    {
        m_app.reset();
    }

private:
    int m_argc = 1;
    char m_name[9] = "ui_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};

[[maybe_unused]] const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

} // namespace
