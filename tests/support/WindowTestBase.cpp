// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/WindowTestBase.h"

#include "core/Failure.h"
#include "net/NetServices.h"
#include "system/LocalClock.h"
#include "ui/FailureGuard.h"
#include "ui/RenewalOffer.h"
#include "ui/TextArea.h"

#include <QApplication>
#include <QDesktopServices>
#include <QTabBar>
#include <QTest>

#include <exception>
#include <fstream>
#include <iterator>

namespace corvinel::test {

UrlRecorder::UrlRecorder(const QStringList& schemes) : m_schemes(schemes)
{
    for (const QString& scheme : m_schemes) {
        QDesktopServices::setUrlHandler(scheme, this, "open");
    }
}

UrlRecorder::~UrlRecorder()
{
    for (const QString& scheme : m_schemes) {
        QDesktopServices::unsetUrlHandler(scheme);
    }
}

void WindowTestBase::SetUp()
{
    ASSERT_TRUE(tempDir.isValid());
    // The system's scheduler is asked only by the tests of the offer.
    SetRenewalOffered(false);
    SetFailureHandler([this](std::exception_ptr failure) {
        busyAtPrompt = busyAtPrompt || QApplication::overrideCursor() != nullptr;
        try {
            std::rethrow_exception(failure);
        } catch (const Failure& e) {
            failures.emplace_back(e.what());
            causes.emplace_back(e.cause());
        } catch (const std::exception& e) {
            failures.emplace_back(e.what());
            causes.emplace_back();
        }
    });
}

void WindowTestBase::TearDown()
{
    m_window.reset();
    SetFailureHandler({});
}

LocalDateTime WindowTestBase::fixedNow()
{
    return ToLocalDateTime(CivilDateTime{2026, 3, 5, 14, 7, 9, 0});
}

Settings WindowTestBase::offlineSettings()
{
    Settings settings;
    settings.providerDocumentUrl = "https://127.0.0.1:9/provider.json";
    settings.renewalCertUrl = "https://127.0.0.1:9/3/cert";
    settings.generatorAuthor = "Test Author";
    settings.projectPageUrl = "https://project.test/";
    settings.serviceVpnPageUrl = "https://service.test/vpn";
    settings.openVpnDownloadsUrl = "https://downloads.test/";
    settings.tunnelblickUrl = "https://tunnelblick.test/";
    settings.readTimeoutSeconds = 5;
    return settings;
}

MainWindow& WindowTestBase::createWindow(const Settings& settings)
{
    // The window's own fetch, watched: the cursor is read on the window's
    // thread as each request starts.
    Services services = NetServices(
        net, settings, [] { return fixedNow(); }, &LocalWallClock);
    services.fetch = [this, real = std::move(services.fetch)](const std::string& url, const std::string& serviceCa) {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        cursorsAtFetch.push_back(cursor ? std::optional(cursor->shape()) : std::nullopt);
        return real(url, serviceCa);
    };
    m_window = std::make_unique<MainWindow>(settings, std::move(services));
    m_window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    return *m_window;
}

MainWindow& WindowTestBase::createWindowOnService()
{
    service = std::make_unique<ServiceFixture>(tempDir.path().toStdString());
    service->serve();
    return createWindow(service->settings());
}

void WindowTestBase::click(const char* buttonName)
{
    clickWidget(button(buttonName));
}

void WindowTestBase::clickWidget(QWidget* widget)
{
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString() << " is not on screen";
    QTest::mouseClick(widget, Qt::LeftButton);
}

void WindowTestBase::step(const char* buttonName)
{
    click(buttonName);
    ASSERT_TRUE(failures.empty()) << buttonName << ": " << failures.front();
    ASSERT_EQ(QApplication::overrideCursor(), nullptr) << "busy cursor left on";
}

void WindowTestBase::runSteps(int count)
{
    const char* const buttons[] = {"btnGetProviderData", "btnGetCACertData", "btnGetCapData", "btnGetCertData",
                                   "btnGenerate"};
    for (int i = 0; i < count; ++i) {
        step(buttons[i]);
    }
}

void WindowTestBase::pick(const char* listName, const QString& text)
{
    QComboBox* choices = list(listName);
    ASSERT_NE(choices, nullptr);
    ASSERT_TRUE(choices->isVisible()) << listName << " is not on screen";
    const int target = choices->findText(text, Qt::MatchExactly);
    ASSERT_GE(target, 0) << listName << " has no " << text.toStdString();
    ASSERT_NE(target, choices->currentIndex()) << listName << " already shows " << text.toStdString();
    // Each step is a pick of its own; only the last one matters here.
    QTest::keyClick(choices, Qt::Key_Home);
    while (choices->currentIndex() < target) {
        const int before = choices->currentIndex();
        QTest::keyClick(choices, Qt::Key_Down);
        ASSERT_NE(before, choices->currentIndex()) << listName << " does not take keys";
    }
}

void WindowTestBase::showTab(const char* pageName)
{
    QTabWidget* tabs = pages();
    const int index = tabs->indexOf(find<QWidget>(pageName));
    ASSERT_GE(index, 0);
    QTabBar* bar = tabs->tabBar();
    ASSERT_TRUE(bar->isTabVisible(index)) << pageName << " has no tab";
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

std::string WindowTestBase::text(const char* areaName)
{
    return AreaText(*area(areaName));
}

std::vector<std::string> WindowTestBase::enabledOf(const std::vector<std::string>& names)
{
    std::vector<std::string> enabled;
    for (const std::string& name : names) {
        if (find<QWidget>(name.c_str())->isEnabled()) {
            enabled.push_back(name);
        }
    }
    return enabled;
}

std::vector<std::string> WindowTestBase::tabTexts()
{
    std::vector<std::string> texts;
    QTabWidget* tabs = pages();
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->isTabVisible(i)) {
            texts.push_back(tabs->tabText(i).toStdString());
        }
    }
    return texts;
}

std::vector<std::string> WindowTestBase::listItems(const char* listName)
{
    std::vector<std::string> items;
    QComboBox* choices = list(listName);
    for (int i = 0; i < choices->count(); ++i) {
        items.push_back(choices->itemText(i).toStdString());
    }
    return items;
}

const std::vector<std::string> WindowTestBase::ChainControls = {
    "btnGetProviderData", "btnGetCACertData", "btnGetCapData", "btnGetCertData",
    "cmbGateway",         "cmbPort",          "cmbProto",      "cmbOS",
    "btnGenerate",        "btnDownload"};

WindowSnapshot WindowTestBase::snapshot()
{
    WindowSnapshot s{enabledOf(ChainControls), currentPage(), {}, {}, {}};
    for (const char* name : {"pdMemo", "caMemo", "capMemo", "certMemo", "profileMemo"}) {
        s.texts.push_back(text(name));
    }
    for (const char* name : {"pdURL", "caURL", "capURL", "certURL"}) {
        s.texts.push_back(edit(name)->text().toStdString());
    }
    for (const char* name : {"cmbGateway", "cmbPort", "cmbProto", "cmbOS"}) {
        s.lists.push_back(listItems(name));
        s.selected.push_back(list(name)->currentIndex());
    }
    return s;
}

std::string WindowTestBase::path(const std::string& fileName) const
{
    return tempDir.filePath(QString::fromStdString(fileName)).toStdString();
}

std::string WindowTestBase::readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace corvinel::test
