// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a screen reader and a keyboard-only user meet it: what Qt's
// accessibility interface tells about each control, the About page's links
// and picture pressed without a mouse, the focus after a step, and the whole
// Renew page run from the keyboard.

#include "support/AccessibleEvents.h"
#include "support/ServiceFixture.h"
#include "support/WindowTestBase.h"

#include "ui/FileDialog.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QTabBar>
#include <QTest>

#include <functional>
#include <map>
#include <set>

namespace corvinel::test {
namespace {

using Names = std::vector<std::string>;
using Role = QAccessible::Role;

QAccessibleInterface* InterfaceOf(QObject* object)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    EXPECT_NE(iface, nullptr) << object->objectName().toStdString();
    return iface;
}

Names ActionsOf(QAccessibleInterface* iface)
{
    Names names;
    if (QAccessibleActionInterface* actions = iface->actionInterface()) {
        for (const QString& name : actions->actionNames()) {
            names.push_back(name.toStdString());
        }
    }
    return names;
}

std::string NameOf(QAccessibleInterface* iface)
{
    return iface->text(QAccessible::Name).toStdString();
}

class AccessibilityTest : public WindowTestBase {
protected:
    // Keys go where the keyboard focus is, as a user's do.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = window().focusWidget();
        ASSERT_NE(target, nullptr) << "nothing has the focus";
        QTest::keyClick(target, key, modifiers);
    }

    std::string focused()
    {
        QWidget* target = window().focusWidget();
        return target ? target->objectName().toStdString() : "(none)";
    }

    // Presses Tab (or Shift+Tab) until `name` has the focus; the stops on the
    // way are kept.
    void tabTo(const std::string& name, Names* stops = nullptr, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        for (int i = 0; i < 40 && focused() != name; ++i) {
            press(Qt::Key_Tab, modifiers);
            if (stops) {
                stops->push_back(focused());
            }
        }
        ASSERT_EQ(focused(), name);
    }

    void activate()
    {
        window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    }

    // What a screen reader reads as focused: the focus widget's interface,
    // down to its focused part (the current tab of a tab row).
    QAccessibleInterface* accessibleFocus()
    {
        QAccessibleInterface* iface = InterfaceOf(&window());
        while (QAccessibleInterface* inner = iface->focusChild()) {
            if (inner == iface) {
                break;
            }
            iface = inner;
        }
        return iface;
    }
};

TEST_F(AccessibilityTest, EveryControlHasARoleANameAndItsActions)
{
    createWindow(offlineSettings());
    struct Row {
        Role role;
        std::string name;
        std::string description;
        Names actions; // when enabled
    };
    const Names button = {"Press", "SetFocus"};
    const Names focus = {"SetFocus"};
    const Names list = {"ShowMenu", "Press"};
    const std::string link = "Click here to visit this website.";
    const std::map<std::string, Row> rows = {
        {"MainWindow", {Role::Window, "Corvinel", "", {}}},
        {"btnGetProviderData", {Role::Button, "Get provider data", "", button}},
        {"btnGetCACertData", {Role::Button, "Get CA certificate", "", button}},
        {"btnGetCapData", {Role::Button, "Get VPN capabilities", "", button}},
        {"btnGetCertData", {Role::Button, "Get client certificate", "", button}},
        {"btnGenerate", {Role::Button, "Generate OpenVPN Profile", "", button}},
        {"btnDownload", {Role::Button, "Download OpenVPN Profile", "", button}},
        {"pageMain", {Role::Client, "Pages", "", focus}},
        {"providerPage", {Role::Client, "Provider Data", "", {}}},
        {"pdURL", {Role::EditableText, "Provider document address", "", focus}},
        {"pdMemo",
         {Role::EditableText, "Provider document", "The provider document that Get provider data retrieved, indented.",
          focus}},
        {"caCertificatePage", {Role::Client, "CA Certificate", "", {}}},
        {"caURL", {Role::EditableText, "CA certificate address", "", focus}},
        {"caMemo",
         {Role::EditableText, "CA certificate", "The service's CA certificate that Get CA certificate retrieved.",
          focus}},
        {"serviceDocumentPage", {Role::Client, "Capabilities", "", {}}},
        {"capURL", {Role::EditableText, "VPN capabilities address", "", focus}},
        {"capMemo",
         {Role::EditableText, "VPN capabilities",
          "The service document that Get VPN capabilities retrieved: OpenVPN options and gateways, indented.", focus}},
        {"clientCertificatePage", {Role::Client, "Client Certificate", "", {}}},
        {"certURL", {Role::EditableText, "Client certificate address", "", focus}},
        {"certMemo",
         {Role::EditableText, "Client certificate",
          "The client certificate and private key that Get client certificate retrieved.", focus}},
        {"profilePage", {Role::Client, "OpenVPN profile", "", {}}},
        {"pnlProfile", {Role::Border, "Profile choices", "", {}}},
        {"cmbGateway", {Role::ComboBox, "VPN gateway", "Select the VPN gateway", list}},
        {"cmbPort", {Role::ComboBox, "Port", "Select the VPN server port", list}},
        {"cmbProto", {Role::ComboBox, "Protocol", "Select the VPN protocol", list}},
        {"cmbOS", {Role::ComboBox, "Operating system", "Select your operating system", list}},
        {"profileMemo",
         {Role::EditableText, "OpenVPN profile text",
          "The generated profile, editable. Download OpenVPN Profile saves this text; a new choice generates it again.",
          focus}},
        {"renewPage", {Role::Client, "Renew", "", {}}},
        {"pnlRenew", {Role::Border, "Renewal", "", {}}},
        {"btnLoadProfile", {Role::Button, "Load profile", "Load your expired OpenVPN profile", button}},
        {"btnRenewCert",
         {Role::Button, "Renew certificate",
          "Retrieve a new Riseup client certificate and replace the one in the expired profile.", button}},
        {"btnSaveProfile", {Role::Button, "Save new profile", "Save the new OpenVPN profile", button}},
        // Read-only; its description is the validity sentence once a profile is loaded.
        {"lblCertValidity", {Role::StaticText, "Certificate validity", "", {}}},
        {"renewMemo",
         {Role::EditableText, "Profile to renew",
          "The loaded profile, editable. Renew certificate puts a new client certificate and key into it; Save new "
          "profile saves this text.",
          focus}},
        {"aboutPage", {Role::Client, "About", "", {}}},
        {"aboutMemo", {Role::EditableText, "About Corvinel", "", focus}},
        {"donationNote",
         {Role::StaticText,
          "If you use Riseup's VPN servers, consider donating for their upkeep. The client certificates generated by "
          "Riseup will expire automatically after 3 months.",
          "",
          {}}},
        {"linksHeading", {Role::StaticText, "Useful Links", "", {}}},
        {"serviceVpnPageLink", {Role::Link, "Riseup official website", link, button}},
        {"projectPageLink", {Role::Link, "Corvinel project page", link, button}},
        {"openVpnDownloadsLink", {Role::Link, "OpenVPN Windows client", link, button}},
        {"tunnelblickLink", {Role::Link, "OpenVPN macOS (and Mac OS X) client", link, button}},
        {"aboutPicture",
         {Role::Button, "Show the Renew page",
          "Adds the Renew tab before About, where an existing profile gets a new client certificate.", button}},
    };

    // Every control of the form has a row: Qt's own parts (scroll bars, the
    // tab row and its buttons) have no form name or sit in the tab row.
    QTabBar* tabRow = pages()->tabBar();
    for (QWidget* control : window().findChildren<QWidget*>()) {
        const QString name = control->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")) && !tabRow->isAncestorOf(control)) {
            EXPECT_EQ(rows.count(name.toStdString()), 1u) << name.toStdString() << " has no row";
        }
    }

    for (const auto& [name, row] : rows) {
        QWidget* control = name == "MainWindow" ? &window() : find<QWidget>(name.c_str());
        ASSERT_NE(control, nullptr) << name;
        QAccessibleInterface* iface = InterfaceOf(control);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), row.role) << name;
        EXPECT_EQ(NameOf(iface), row.name) << name;
        EXPECT_EQ(iface->text(QAccessible::Description).toStdString(), row.description) << name;
        // Controls disabled at start say so; their actions are those they
        // offer once enabled.
        EXPECT_EQ(iface->state().disabled, !control->isEnabled()) << name;
        control->setEnabled(true);
        EXPECT_EQ(ActionsOf(iface), row.actions) << name;
    }
    EXPECT_TRUE(InterfaceOf(find<QWidget>("serviceVpnPageLink"))->state().linked);
    EXPECT_TRUE(InterfaceOf(area("pdMemo"))->state().readOnly);
    EXPECT_FALSE(InterfaceOf(area("profileMemo"))->state().readOnly);

    // The tabs of the tab row carry their captions and are pressed to select.
    QAccessibleInterface* tabs = InterfaceOf(tabRow);
    ASSERT_GE(tabs->childCount(), pages()->count());
    for (int i = 0; i < pages()->count(); ++i) {
        EXPECT_EQ(tabs->child(i)->role(), Role::PageTab);
        EXPECT_EQ(NameOf(tabs->child(i)), pages()->tabText(i).toStdString());
        EXPECT_EQ(ActionsOf(tabs->child(i)), Names{"Press"});
    }
}

// Each way to press the links and the picture without a mouse does what a
// click does: the links hand their addresses to the browser and change
// nothing, the picture shows the Renew tab and About stays in front.
TEST_F(AccessibilityTest, LinksAndPictureArePressedByTheirActionEnterAndSpace)
{
    struct Way {
        const char* name;
        std::function<void(QWidget*)> press;
    };
    const Way ways[] = {
        {"accessible action",
         [](QWidget* control) {
             QAccessibleInterface* iface = InterfaceOf(control);
             ASSERT_NE(iface->actionInterface(), nullptr);
             iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
         }},
        {"Enter", [](QWidget* control) { QTest::keyClick(control, Qt::Key_Return); }},
        {"keypad Enter", [](QWidget* control) { QTest::keyClick(control, Qt::Key_Enter, Qt::KeypadModifier); }},
        {"Space", [](QWidget* control) { QTest::keyClick(control, Qt::Key_Space); }},
    };
    const Settings settings = offlineSettings();
    const Names addresses = {settings.serviceVpnPageUrl, settings.projectPageUrl, settings.openVpnDownloadsUrl,
                             settings.tunnelblickUrl};
    const Names sixTabs = {"Provider Data",      "CA Certificate",  "Capabilities",
                           "Client Certificate", "OpenVPN profile", "About"};
    Names sevenTabs = sixTabs;
    sevenTabs.insert(sevenTabs.end() - 1, "Renew");

    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        createWindow(settings);
        UrlRecorder browser({"https", "http"});
        for (const char* name : {"serviceVpnPageLink", "projectPageLink", "openVpnDownloadsLink", "tunnelblickLink"}) {
            QWidget* label = find<QWidget>(name);
            label->setFocus();
            way.press(label);
        }
        EXPECT_EQ(browser.urls, addresses);
        EXPECT_EQ(tabTexts(), sixTabs);

        QWidget* picture = find<QWidget>("aboutPicture");
        picture->setFocus();
        way.press(picture);
        EXPECT_EQ(tabTexts(), sevenTabs);
        EXPECT_EQ(currentPage(), "aboutPage");
        // Enter on them is theirs, not the default button's.
        EXPECT_TRUE(button("btnGetProviderData")->isEnabled());
        EXPECT_TRUE(failures.empty());
    }

    // Space with a modifier, or held down, is no press.
    createWindow(settings);
    UrlRecorder browser({"https", "http"});
    QWidget* label = find<QWidget>("serviceVpnPageLink");
    label->setFocus();
    QTest::keyClick(label, Qt::Key_Space, Qt::ControlModifier);
    QKeyEvent held(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QApplication::sendEvent(label, &held);
    EXPECT_TRUE(browser.urls.empty());
}

// Tab reaches the links and the picture after the About text, in the order
// they are shown; a mouse click on them takes no focus, so no frame shows.
TEST_F(AccessibilityTest, TabReachesTheLinksAndThePictureAfterTheAboutText)
{
    createWindow(offlineSettings());
    activate();
    area("aboutMemo")->setFocus(Qt::TabFocusReason);
    Names stops;
    tabTo("btnGetProviderData", &stops);
    EXPECT_EQ(stops, (Names{"serviceVpnPageLink", "projectPageLink", "openVpnDownloadsLink", "tunnelblickLink",
                            "aboutPicture", "btnGetProviderData"}));
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), "aboutPicture");

    UrlRecorder browser({"https", "http"});
    for (const char* name : {"projectPageLink", "aboutPicture"}) {
        button("btnGetProviderData")->setFocus();
        clickWidget(find<QWidget>(name));
        EXPECT_EQ(focused(), "btnGetProviderData") << name;
    }
    EXPECT_EQ(browser.urls, Names{offlineSettings().projectPageUrl});
    EXPECT_TRUE(pages()->isTabVisible(pages()->indexOf(find<QWidget>("renewPage"))));
}

// After a step, the focus is on the tab of the page the step brought to the
// front, which is what a screen reader then reads; Shift+Tab goes back to
// the next step's button. A pick in a choice list keeps the focus there.
TEST_F(AccessibilityTest, ASucceededStepPutsTheFocusOnItsPage)
{
    createWindowOnService();
    activate();
    AccessibleEvents events;
    struct Step {
        const char* button;
        const char* page;
        const char* next;
    };
    const Step steps[] = {
        {"btnGetProviderData", "Provider Data", "btnGetCACertData"},
        {"btnGetCACertData", "CA Certificate", "btnGetCapData"},
        {"btnGetCapData", "Capabilities", "btnGetCertData"},
        {"btnGetCertData", "Client Certificate", "btnGenerate"},
        {"btnGenerate", "OpenVPN profile", "btnGenerate"},
    };
    button("btnGetProviderData")->setFocus(Qt::TabFocusReason);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.button);
        ASSERT_EQ(focused(), step.button);
        events.heard.clear();
        press(Qt::Key_Space);
        ASSERT_TRUE(failures.empty()) << failures.front();
        EXPECT_EQ(focused(), "qt_tabwidget_tabbar");
        QAccessibleInterface* reads = accessibleFocus();
        EXPECT_EQ(reads->role(), Role::PageTab);
        EXPECT_EQ(NameOf(reads), step.page);
        const std::vector<AccessibleEvents::Heard> focusEvents = events.of(QAccessible::Focus);
        ASSERT_FALSE(focusEvents.empty());
        EXPECT_EQ(focusEvents.back().object, pages()->tabBar());
        press(Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(focused(), step.next);
    }

    // A pick by keyboard regenerates and leaves the focus in the list.
    list("cmbOS")->setFocus(Qt::TabFocusReason);
    const std::string before = text("profileMemo");
    press(Qt::Key_Down);
    EXPECT_NE(text("profileMemo"), before);
    EXPECT_EQ(focused(), "cmbOS");
    EXPECT_TRUE(failures.empty());
}

// From start to saved file with keys alone: Tab to the picture, Space shows
// the Renew tab, the arrow keys select it, and Tab and Space run its buttons.
// Before the picture is pressed, no key selects the hidden page.
TEST_F(AccessibilityTest, TheRenewPageIsReachedAndUsedWithTheKeyboardAlone)
{
    createWindowOnService();
    activate();
    const KeyPair& old = ServiceFixture::pki().oldClient;
    const std::string profile = "client\r\n<ca>\r\n" + WithCrLf(ServiceFixture::pki().serviceCa.certificatePem()) +
                                "</ca>\r\n<cert>\r\n" + WithCrLf(old.certificatePem) + "</cert>\r\n<key>\r\n" +
                                WithCrLf(old.privateKeyPem) + "</key>\r\n";
    const std::string file = path("old.ovpn");
    WriteFile(file, profile);

    const auto* scroll = pages()->findChild<QWidget*>(QStringLiteral("ScrollRightButton"));
    if (scroll && scroll->isVisible()) {
        GTEST_SKIP() << "the tabs do not fit the window in this system's fonts; the tab bar's scroll buttons "
                        "join the focus chain";
    }
    pages()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focused(), "qt_tabwidget_tabbar");
    press(Qt::Key_Left);
    EXPECT_EQ(currentPage(), "profilePage");
    press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(currentPage(), "aboutPage");
    press(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(currentPage(), "profilePage");
    press(Qt::Key_Right);
    ASSERT_EQ(currentPage(), "aboutPage");

    tabTo("aboutPicture");
    press(Qt::Key_Space);
    Names back;
    tabTo("qt_tabwidget_tabbar", &back, Qt::ShiftModifier);
    EXPECT_EQ(back, (Names{"tunnelblickLink", "openVpnDownloadsLink", "projectPageLink", "serviceVpnPageLink",
                           "aboutMemo", "qt_tabwidget_tabbar"}));
    EXPECT_EQ(NameOf(accessibleFocus()), "About");
    press(Qt::Key_Left);
    ASSERT_EQ(currentPage(), "renewPage");

    tabTo("renewMemo");
    press(Qt::Key_Tab);
    ASSERT_EQ(focused(), "btnLoadProfile");
    FileDialog::setNextAnswer(QString::fromStdString(file));
    press(Qt::Key_Space);
    ASSERT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(text("renewMemo"), profile);

    press(Qt::Key_Tab);
    ASSERT_EQ(focused(), "btnRenewCert");
    press(Qt::Key_Space);
    ASSERT_TRUE(failures.empty()) << failures.front();
    const std::string renewed = text("renewMemo");
    EXPECT_NE(renewed.find(WithCrLf(ServiceFixture::pki().client.certificatePem)), std::string::npos);
    EXPECT_EQ(renewed.find(WithCrLf(old.certificatePem)), std::string::npos);

    press(Qt::Key_Tab);
    ASSERT_EQ(focused(), "btnSaveProfile");
    FileDialog::setNextAnswer(QString::fromStdString(file));
    press(Qt::Key_Space);
    EXPECT_EQ(FileDialog::lastPreset().toStdString(), file);
    EXPECT_EQ(readFile(file), renewed);
    EXPECT_TRUE(failures.empty());
}

} // namespace
} // namespace corvinel::test
