// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_TESTS_WINDOWTESTBASE_H
#define CORVINEL_TESTS_WINDOWTESTBASE_H

#include "core/LocalDateTime.h"
#include "core/Settings.h"
#include "net/NetModule.h"
#include "support/LinkedNet.h"
#include "support/ServiceFixture.h"
#include "ui/MainWindow.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvinel::test {

// Takes the addresses QDesktopServices::openUrl would hand to a browser.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    explicit UrlRecorder(const QStringList& schemes);
    ~UrlRecorder() override;
    std::vector<std::string> urls;

public slots:
    void open(const QUrl& url) { urls.push_back(url.toString().toStdString()); }

private:
    QStringList m_schemes;
};

// What the main page shows: enabled step controls, page in front, texts of
// the areas and address boxes, and the choice lists with their selection.
struct WindowSnapshot {
    std::vector<std::string> enabled;
    std::string page;
    std::vector<std::string> texts;
    std::vector<std::vector<std::string>> lists;
    std::vector<int> selected;
    bool operator==(const WindowSnapshot&) const = default;
};

// Builds the real window on the offscreen platform, finds its controls by
// their form names, clicks and types like a user, and collects the failures
// that would reach the error prompt.
class WindowTestBase : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The clock every window of the tests reads: 2026-03-05 14:07:09.
    static LocalDateTime fixedNow();
    // Addresses nobody serves; enough for tests that fetch nothing.
    static Settings offlineSettings();

    MainWindow& createWindow(const Settings& settings);
    // Starts the loopback service with its usual documents and a window on it.
    MainWindow& createWindowOnService();
    MainWindow& window() { return *m_window; }

    template <typename T> T* find(const char* name)
    {
        T* control = m_window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    QPushButton* button(const char* name) { return find<QPushButton>(name); }
    QComboBox* list(const char* name) { return find<QComboBox>(name); }
    QPlainTextEdit* area(const char* name) { return find<QPlainTextEdit>(name); }
    QLineEdit* edit(const char* name) { return find<QLineEdit>(name); }
    QTabWidget* pages() { return find<QTabWidget>("pageMain"); }
    std::string currentPage() { return pages()->currentWidget()->objectName().toStdString(); }

    // A mouse click as the user makes it: nothing happens on a disabled button.
    void click(const char* buttonName);
    void clickWidget(QWidget* widget);
    // Runs one step by its button; it must succeed and leave no busy cursor.
    void step(const char* buttonName);
    // Runs the first `count` of: the four retrieval steps, then Generate.
    void runSteps(int count);
    // Picks an entry with the keyboard, as a user can; fails the test when the
    // entry is missing or already selected (no pick would happen).
    void pick(const char* listName, const QString& text);
    // Brings a tab to the front by clicking it in the tab row.
    void showTab(const char* pageName);

    // The area's text as the program reads it (CR LF between lines).
    std::string text(const char* areaName);
    // Names of the controls among `names` that are enabled.
    std::vector<std::string> enabledOf(const std::vector<std::string>& names);
    std::vector<std::string> tabTexts();
    std::vector<std::string> listItems(const char* listName);
    WindowSnapshot snapshot();

    // The step controls of the main page, in the order of the steps.
    static const std::vector<std::string> ChainControls;

    std::string path(const std::string& fileName) const;
    static std::string readFile(const std::string& path);

    std::vector<std::string> failures; // messages that reached the error prompt
    std::vector<std::string> causes;   // and the cause each carried beside it
    // The override cursor's shape as each request of the window started.
    std::vector<std::optional<Qt::CursorShape>> cursorsAtFetch;
    bool busyAtPrompt = false; // a failure reached the prompt under the busy cursor
    QTemporaryDir tempDir;
    std::unique_ptr<ServiceFixture> service; // set by createWindowOnService; serves files from tempDir
    // The network functions the window's services use.
    std::shared_ptr<const NetModule> net = LinkedNet();

private:
    std::unique_ptr<MainWindow> m_window;
};

} // namespace corvinel::test

#endif
