// SPDX-License-Identifier: GPL-3.0-or-later
// The window's offer of the daily renewal after a save, its questions
// answered with the keyboard as a user does: against a user manager of the
// test's own with the units as installed (root's, so that the window in this
// process can ask it), checked against corvinel-cli's own schedule and
// unschedule; and where no user manager answers.
#include "cli/CliFixture.h"
#include "cli/PrivateUserManager.h"
#include "core/TextEncoding.h"
#include "support/AccessibleEvents.h"
#include "support/WindowTestBase.h"
#include "ui/FileDialog.h"
#include "ui/RenewalOffer.h"

#include <QAccessible>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvinel::test {
namespace {

// An environment variable set for as long as the object lives.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name)) {
            m_old = qgetenv(name);
        }
        qputenv(name, QByteArray::fromStdString(value));
    }
    ~ScopedVariable()
    {
        if (m_old) {
            qputenv(m_name, *m_old);
        } else {
            qunsetenv(m_name);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<QByteArray> m_old;
};

// A box as a screen reader and a keyboard user meet it.
struct SeenBox {
    QMessageBox::Icon icon;
    std::string title;
    std::string text;
    std::vector<std::string> buttons;
    std::string focused; // the button the keyboard starts on
    QAccessible::Role role;
    bool alerted; // announced as it came up
};

using Keys = std::vector<Qt::Key>;

class RenewalOfferTest : public WindowTestBase {
protected:
    void SetUp() override
    {
        WindowTestBase::SetUp();
        SetRenewalOffered(true);
    }

    // Clicks a save button, its dialog answered with `file`, and answers each
    // box that comes up after it with keys pressed where the focus is.
    std::vector<SeenBox> save(const char* buttonName, const std::string& file, const std::vector<Keys>& answers)
    {
        AccessibleEvents events;
        std::vector<SeenBox> seen;
        QPointer<QMessageBox> last;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || box == last) {
                return;
            }
            last = box;
            SeenBox s{
                box->icon(), box->windowTitle().toStdString(), box->text().toStdString(), {}, "", QAccessible::NoRole,
                false};
            for (QAbstractButton* button : box->buttons()) {
                s.buttons.push_back(button->text().toStdString());
            }
            if (auto* focus = qobject_cast<QAbstractButton*>(box->focusWidget())) {
                s.focused = focus->text().toStdString();
            }
            s.role = QAccessible::queryAccessibleInterface(box)->role();
            for (const AccessibleEvents::Heard& heard : events.of(QAccessible::Alert)) {
                s.alerted = s.alerted || heard.object == box;
            }
            seen.push_back(s);
            if (seen.size() > answers.size()) {
                ADD_FAILURE() << "one box too many: " << s.text;
                box->reject();
                return;
            }
            for (const Qt::Key key : answers[seen.size() - 1]) {
                QTest::keyClick(box->focusWidget() != nullptr ? box->focusWidget() : box, key);
            }
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            while (QWidget* left = QApplication::activeModalWidget()) {
                ADD_FAILURE() << "a box stayed open: " << left->windowTitle().toStdString();
                left->close();
            }
        });
        poll.start();
        watchdog.start(20000);
        FileDialog::setNextAnswer(QString::fromStdString(file));
        click(buttonName);
        EXPECT_EQ(seen.size(), answers.size()) << buttonName;
        EXPECT_TRUE(failures.empty()) << failures.front();
        return seen;
    }

    void showRenewPage()
    {
        showTab("aboutPage");
        clickWidget(find<QLabel>("aboutPicture"));
        showTab("renewPage");
    }
};

const std::vector<std::string> Question = {"&Renew daily", "&Not now"};
const std::vector<std::string> Scheduled = {"&OK", "&Stop renewing"};

TEST_F(RenewalOfferTest, TheWindowRegistersWhatCorvinelCliScheduleDoesOnlyOnAYesAndStopsIt)
{
    if (const std::string why = PrivateUserManager::Unavailable(); !why.empty()) {
        GTEST_SKIP() << "no user manager can run here: " << why;
    }
    const SandboxTree tree("offer");
    const ProcessResult install =
        RunProcess(CORVINEL_CMAKE, {"--install", CORVINEL_BINARY_DIR, "--prefix", tree.prefix});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    const std::string units = tree.home + "/.config/systemd/user";
    std::filesystem::create_directories(units);
    for (const char* unit : {"corvinel-renew@.service", "corvinel-renew@.timer"}) {
        std::filesystem::copy_file(tree.prefix + "/lib/systemd/user/" + unit, units + "/" + unit);
    }
    const PrivateUserManager manager(tree.home, tree.runtime, 0);
    ASSERT_TRUE(manager.running());
    const ScopedVariable home("HOME", tree.home);
    const ScopedVariable runtime("XDG_RUNTIME_DIR", tree.runtime);

    const std::string file = tree.folder + "/riseup é.ovpn";
    const ProcessResult escaped = RunProcess("/usr/bin/systemd-escape", {"--path", file});
    ASSERT_EQ(escaped.status, 0) << escaped.err;
    const std::string timer = "corvinel-renew@" + escaped.out.substr(0, escaped.out.find('\n')) + ".timer";
    const auto state = [&] {
        return manager.systemctl({"is-enabled", timer}).out + manager.systemctl({"is-active", timer}).out;
    };
    createWindowOnService();
    runSteps(5);

    // Escape is a no: the file is saved as ever and nothing is registered.
    std::vector<SeenBox> seen = save("btnDownload", file, {{Qt::Key_Escape}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].icon, QMessageBox::Question);
    EXPECT_EQ(seen[0].title, "Corvinel");
    EXPECT_EQ(seen[0].text, "Renew this profile automatically?\n\nIts client certificate runs out after a few "
                            "weeks. The system can put a new one into this file once it has 10 days or fewer left, "
                            "checking every day, also while Corvinel is closed:\n\n" +
                                file);
    EXPECT_EQ(seen[0].buttons, Question);
    EXPECT_EQ(seen[0].focused, "&Renew daily");
    EXPECT_EQ(seen[0].role, QAccessible::AlertMessage);
    EXPECT_TRUE(seen[0].alerted);
    EXPECT_EQ(readFile(file), LinesEndingInCrLf(text("profileMemo")));
    EXPECT_EQ(state(), "disabled\ninactive\n");

    // Tab to "Not now" and Space: no again.
    seen = save("btnDownload", file, {{Qt::Key_Tab, Qt::Key_Space}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].buttons, Question);
    EXPECT_EQ(state(), "disabled\ninactive\n");

    // Enter takes the default, yes: corvinel-cli finds its own registration.
    seen = save("btnDownload", file, {{Qt::Key_Return}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(state(), "enabled\nactive\n");
    const ProcessResult removed = RunCli({"unschedule", file}, service->settings());
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out, "Removed the daily renewal of " + file + ": " + timer + "\n");
    EXPECT_EQ(state(), "disabled\ninactive\n");

    // What corvinel-cli scheduled, the window finds: it says so, keeps it on
    // Enter or Escape, and stops it on the second button.
    const ProcessResult scheduled = RunCli({"schedule", file}, service->settings());
    ASSERT_EQ(scheduled.status, 0) << scheduled.err;
    seen = save("btnDownload", file, {{Qt::Key_Escape}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(state(), "enabled\nactive\n");
    seen = save("btnDownload", file, {{Qt::Key_Return}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].icon, QMessageBox::Information);
    EXPECT_EQ(seen[0].text, "The system already renews this profile daily.\n\n" + file);
    EXPECT_EQ(seen[0].buttons, Scheduled);
    EXPECT_EQ(seen[0].focused, "&OK");
    EXPECT_EQ(state(), "enabled\nactive\n");
    seen = save("btnDownload", file, {{Qt::Key_Tab, Qt::Key_Space}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].buttons, Scheduled);
    EXPECT_EQ(state(), "disabled\ninactive\n");

    // A yes the system refuses: one sentence with its reason, nothing changed.
    ASSERT_EQ(manager.systemctl({"mask", timer}).status, 0);
    seen = save("btnDownload", file, {{Qt::Key_Return}, {Qt::Key_Return}});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].icon, QMessageBox::Warning);
    EXPECT_EQ(seen[1].text,
              "The system refused the daily renewal; nothing was changed.\n\nsystemctl: Failed to start " + timer +
                  ": Unit " + timer + " is masked.");
    EXPECT_EQ(seen[1].buttons, std::vector<std::string>{"&OK"});
    EXPECT_EQ(state(), "masked\ninactive\n");
    ASSERT_EQ(manager.systemctl({"unmask", timer}).status, 0);

    // The Renew page's save makes the same offer; a profile without the
    // blocks renew replaces gets none.
    showRenewPage();
    FileDialog::setNextAnswer(QString::fromStdString(file));
    click("btnLoadProfile");
    seen = save("btnSaveProfile", file, {{Qt::Key_Escape}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].buttons, Question);
    const std::string bare = tree.folder + "/bare.ovpn";
    WriteFile(bare, "client\n<cert>\n</cert>\n");
    FileDialog::setNextAnswer(QString::fromStdString(bare));
    click("btnLoadProfile");
    EXPECT_TRUE(save("btnSaveProfile", bare, {}).empty());
    EXPECT_EQ(state(), "disabled\ninactive\n");
}

TEST_F(RenewalOfferTest, WithoutAUserManagerTheWindowSaysSoInOneSentenceAndChangesNothing)
{
    const std::string home = path("home");
    const std::string runtime = path("run");
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    const ScopedVariable homeVariable("HOME", home);
    const ScopedVariable runtimeVariable("XDG_RUNTIME_DIR", runtime);
    createWindowOnService();
    runSteps(5);

    const std::string file = path("riseup.ovpn");
    const std::vector<SeenBox> seen = save("btnDownload", file, {{Qt::Key_Return}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(seen[0].text.starts_with("This system cannot renew the profile daily.\n\n"
                                         "systemctl: Failed to connect to bus"))
        << seen[0].text;
    EXPECT_EQ(seen[0].buttons, std::vector<std::string>{"&OK"});
    EXPECT_EQ(seen[0].focused, "&OK");
    EXPECT_EQ(seen[0].role, QAccessible::AlertMessage);
    EXPECT_EQ(readFile(file), LinesEndingInCrLf(text("profileMemo")));
    EXPECT_TRUE(std::filesystem::is_empty(home));
    EXPECT_TRUE(std::filesystem::is_empty(runtime));
}

} // namespace
} // namespace corvinel::test
