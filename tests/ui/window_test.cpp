// SPDX-License-Identifier: GPL-3.0-or-later
// The window as it comes up: layout, texts, fonts, hints, tab order, the
// About page's links and picture, and Enter running the first step.

#include "support/LoopbackServer.h"
#include "support/WindowTestBase.h"

#include "ui/FileDialog.h"

#include "corvinel-version.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <map>
#include <set>

namespace corvinel::test {
namespace {

using Names = std::vector<std::string>;

// The tests compare what enabledOf(StepControls) returns with lists written in this order, so
// "btnGetProviderData" is expected ahead of "btnLoadProfile". Reordering the entries may call for
// reordering those expected lists too.
const Names StepControls = {"btnGetProviderData", "btnGetCACertData", "btnGetCapData", "btnGetCertData", "btnGenerate",
                            "btnDownload",        "cmbGateway",       "cmbPort",       "cmbProto",       "cmbOS",
                            "btnLoadProfile",     "btnRenewCert",     "btnSaveProfile"};

class WindowTest : public WindowTestBase {
protected:
    // A test starts with a window made from offlineSettings(). Tests that need a server to answer
    // make another window themselves, and take pointers to its controls after that.
    void SetUp() override
    {
        WindowTestBase::SetUp();
        createWindow(offlineSettings());
    }
};

// What a real file dialog offered when it came up.
struct DialogSeen {
    std::string title;
    QStringList filters;
    std::string selectedFilter;
    bool saving = false;
    // Holds the opposite of the dialog's DontConfirmOverwrite option: true means the dialog would
    // ask before an existing file is replaced.
    bool asksBeforeReplacing = true;
    std::string defaultSuffix;
    std::string folder;
    // The name offered before anything is typed, or "(no name box)" when the dialog has no line
    // edit called fileNameEdit.
    std::string nameBox;
};

// Clicks a button whose handler opens a real file dialog and answers it as a
// user does: types `name` into the name box (none: keeps what is offered)
// and presses Enter. A dialog still open after that is closed by a watchdog
// and fails the test.
std::optional<DialogSeen> AnswerRealDialog(QPushButton* opener, const std::optional<QString>& name)
{
    // Stays empty if no file dialog ever comes up, which is what callers test for. Once filled it
    // also tells later ticks of the poll that the answer has been given.
    std::optional<DialogSeen> seen;
    int polls = 0;
    int loadedPolls = 0;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Gives null while no modal widget is up, or when the one in front is not a QFileDialog;
        // the poll then simply waits for its next tick.
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || seen) {
            return;
        }
        // A user answers once the folder is listed and the offered file
        // selected in it; typing earlier loses against that selection.
        const auto* model = dialog->findChild<QFileSystemModel*>();
        const bool listed = model != nullptr && model->rowCount(model->index(dialog->directory().absolutePath())) > 0;
        // A listed folder is answered on its third tick: the counter goes 1, 2, 3 and 3 < 3 fails.
        // A folder that shows no rows, such as an empty one, is answered on the 50th such tick,
        // about one second at 20 ms, so the poll does not wait forever for entries.
        if ((listed ? ++loadedPolls < 3 : ++polls < 50)) {
            return;
        }
        QLineEdit* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // Recorded before the name box is touched, so the fields hold what the dialog offered and
        // not what the test types.
        seen = DialogSeen{dialog->windowTitle().toStdString(),
                          dialog->nameFilters(),
                          dialog->selectedNameFilter().toStdString(),
                          dialog->acceptMode() == QFileDialog::AcceptSave,
                          !dialog->testOption(QFileDialog::DontConfirmOverwrite),
                          dialog->defaultSuffix().toStdString(),
                          QDir(dialog->directory()).absolutePath().toStdString(),
                          nameBox ? nameBox->text().toStdString() : "(no name box)"};
        if (nameBox == nullptr) {
            // With no box to type into, the dialog is dismissed so that the click that opened it
            // can return. The caller still gets the record, with the marker text as its nameBox.
            dialog->reject();
            return;
        }
        if (name && name->contains(u'/')) {
            nameBox->setText(*name); // a path pasted in
        } else if (name) {
            // Ctrl+A selects the offered name so that the typed one replaces it: with "old.ovpn"
            // in the box, typing "renewed" leaves "renewed" and not a mix of the two.
            QTest::keyClick(nameBox, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(nameBox, *name);
        }
        // The completion list that typing may bring up would take the Enter.
        if (nameBox->completer() != nullptr) {
            nameBox->completer()->popup()->hide();
        }
        QTest::keyClick(nameBox, Qt::Key_Return);
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        // Closes modal widgets one after another, since a question box may lie on top of the file
        // dialog. ADD_FAILURE records the failure without leaving the loop, so the remaining ones
        // are closed too and the blocked click can return.
        while (QWidget* left = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "a dialog stayed open: " << left->windowTitle().toStdString();
            left->close();
        }
    });
    // Both timers must run before the click. The click does not return while the dialog is open,
    // and the timers fire from the event loop that the dialog runs meanwhile.
    poll.start();
    // Five seconds leaves room for the poll's slowest path of about one second. When the dialog
    // closes earlier, the function returns and both timers are destroyed with it, so the lambdas
    // never outlive the locals they refer to.
    watchdog.start(5000);
    QTest::mouseClick(opener, Qt::LeftButton);
    return seen;
}

TEST_F(WindowTest, WindowIsFixedSizeWithCloseBoxOnly)
{
    MainWindow& w = window();
    EXPECT_EQ(w.windowTitle().toStdString(), "Corvinel");
    EXPECT_EQ(w.size(), QSize(694, 438));
    // Equal minimum and maximum sizes are what keep the user from resizing the window; the current
    // size alone would not show that.
    EXPECT_EQ(w.minimumSize(), QSize(694, 438));
    EXPECT_EQ(w.maximumSize(), QSize(694, 438));
    EXPECT_EQ(w.pos(), QPoint(242, 134));
    const Qt::WindowFlags flags = w.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    // CustomizeWindowHint switches off the default title bar hints, so the buttons shown are those
    // asked for one by one: close is set, minimize and maximize are not.
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(w.windowIcon().isNull());
}

// Every control the form places, by the page it shows on ("MainWindow": below
// the pages, whatever page is in front).
const std::vector<std::pair<std::string, std::string>> PlacedControls = {
    {"btnGetProviderData", "MainWindow"},
    {"btnGetCACertData", "MainWindow"},
    {"btnGetCapData", "MainWindow"},
    {"btnGetCertData", "MainWindow"},
    {"btnGenerate", "MainWindow"},
    {"btnDownload", "MainWindow"},
    {"pageMain", "MainWindow"},
    {"pdURL", "providerPage"},
    {"pdMemo", "providerPage"},
    {"caURL", "caCertificatePage"},
    {"caMemo", "caCertificatePage"},
    {"capURL", "serviceDocumentPage"},
    {"capMemo", "serviceDocumentPage"},
    {"certURL", "clientCertificatePage"},
    {"certMemo", "clientCertificatePage"},
    {"pnlProfile", "profilePage"},
    {"cmbGateway", "profilePage"},
    {"cmbPort", "profilePage"},
    {"cmbProto", "profilePage"},
    {"cmbOS", "profilePage"},
    {"profileMemo", "profilePage"},
    {"pnlRenew", "renewPage"},
    {"btnLoadProfile", "renewPage"},
    {"btnRenewCert", "renewPage"},
    {"btnSaveProfile", "renewPage"},
    {"lblCertValidity", "renewPage"},
    {"renewMemo", "renewPage"},
    {"aboutMemo", "aboutPage"},
    {"donationNote", "aboutPage"},
    {"linksHeading", "aboutPage"},
    {"serviceVpnPageLink", "aboutPage"},
    {"projectPageLink", "aboutPage"},
    {"openVpnDownloadsLink", "aboutPage"},
    {"tunnelblickLink", "aboutPage"},
    {"aboutPicture", "aboutPage"},
};

std::string Describe(const QRect& rect)
{
    // Gives position and size for failure messages: QRect(10, 20, 30, 40) becomes "(10,20 30x40)".
    return "(" + std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " + std::to_string(rect.width()) + "x" +
           std::to_string(rect.height()) + ")";
}

// The page of the tab row a control shows on, or the window's name for one below the pages.
std::string PageOf(QWidget* control, QTabWidget* pages)
{
    // Climbs from the control itself through its parents. indexOf() gives -1 for a widget that is
    // not a page of the tab widget, so the climb goes on until a page is met or the parents run
    // out.
    for (QWidget* widget = control; widget != nullptr; widget = widget->parentWidget()) {
        if (pages->indexOf(widget) >= 0) {
            return widget->objectName().toStdString();
        }
    }
    // No parent was a page, so the control belongs to the window itself. This is the case
    // PlacedControls writes as "MainWindow".
    return control->window()->objectName().toStdString();
}

// Each text that does not fit where its control draws it: a button's
// caption, a label's text (all lines, wrapped ones too), every item of a
// choice list.
std::vector<std::string> TextsThatDoNotFit(QWidget* control)
{
    // Collects a readable line for each text that is cut; an empty result means that everything
    // measured fits. Controls that are not push buttons, labels or combo boxes, such as text
    // areas, are not measured and give an empty result.
    std::vector<std::string> cut;
    const QFontMetrics metrics = control->fontMetrics();
    const auto check = [&](const QString& text, const QRect& room, int flags) {
        // The text is laid out at the room's width but with nearly unlimited height, so wrapped
        // lines can grow downwards and be counted. In a room of 100x30, a text wrapping to three
        // lines of 15 needs a height of 45 and is reported; an unwrapped text that is too long
        // shows up in the width instead.
        const QRect needed = metrics.boundingRect(QRect(room.topLeft(), QSize(room.width(), 100000)), flags, text);
        if (needed.width() > room.width() || needed.height() > room.height()) {
            cut.push_back("\"" + text.toStdString() + "\" needs " + std::to_string(needed.width()) + "x" +
                          std::to_string(needed.height()) + " in " + Describe(room));
        }
    };
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        // The style works out the caption's room from this option, so it has to describe the
        // button as it is painted. A style may reserve extra space round a default or auto-default
        // button, which is why both features are passed on.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        if (button->autoDefault()) {
            option.features |= QStyleOptionButton::AutoDefaultButton;
        }
        if (button->isDefault()) {
            option.features |= QStyleOptionButton::DefaultButton;
        }
        // TextShowMnemonic keeps an "&" that marks a shortcut letter from being measured as a
        // visible character.
        check(button->text(), button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button),
              Qt::TextShowMnemonic);
    } else if (auto* label = qobject_cast<QLabel*>(control); label != nullptr && !label->text().isEmpty()) {
        const int margin = label->margin();
        // contentsRect() already leaves out the frame, but not the label's margin, so that is
        // taken off on all four sides: a margin of 2 turns 100x20 into 96x16. A label without
        // text, such as one showing a picture, never gets here.
        check(label->text(), label->contentsRect().adjusted(margin, margin, -margin, -margin),
              label->wordWrap() ? Qt::TextWordWrap : 0);
    } else if (auto* choices = qobject_cast<QComboBox*>(control)) {
        QStyleOptionComboBox option;
        option.initFrom(choices);
        option.editable = choices->isEditable();
        option.frame = choices->hasFrame();
        // The edit field is the part left beside the arrow, so an item that would run under the
        // arrow counts as cut.
        const QRect room =
            choices->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, choices);
        // Measures all the items, not just the chosen one, since the user can pick any of them. An
        // empty list reports nothing, so a caller has to fill it first for the check to mean
        // something.
        for (int i = 0; i < choices->count(); ++i) {
            check(choices->itemText(i), room, 0);
        }
    }
    return cut;
}

// Whether the font draws glyphs of their own widths. Qt's offscreen platform
// under Wine finds no font and draws every character as the same box, so no
// text's room can be judged there.
bool HasProportionalGlyphs(const QFont& font)
{
    const QFontMetrics metrics(font);
    // Eight narrow letters against eight wide ones: equal widths mean that each character takes
    // the same space. An ordinary fixed-pitch font gives the same answer as the missing font, so
    // this is meant for the window's text font.
    return metrics.horizontalAdvance(QStringLiteral("iiiiiiii")) !=
           metrics.horizontalAdvance(QStringLiteral("WWWWWWWW"));
}

// Every page in front in turn, with the lists filled and the Renew tab
// shown: each control shows there whole, inside its parent and the window,
// overlaps none of its siblings, and has room for its texts.
TEST_F(WindowTest, EveryControlShowsWholeOnItsPageWithRoomForItsTexts)
{
    // The window made by SetUp() has no service to fetch from, so its lists would stay empty. The
    // reference to the window and the pointer to its tabs are taken after this call, as it makes
    // another window.
    createWindowOnService();
    runSteps(5);
    // With no items the gateway list would pass the text check without a single text being
    // measured.
    ASSERT_GT(list("cmbGateway")->count(), 0);
    QTest::mouseClick(find<QLabel>("aboutPicture"), Qt::LeftButton); // brings up the Renew tab
    MainWindow& w = window();
    QTabWidget* tabs = pages();
    const bool judgeTexts = HasProportionalGlyphs(w.font());
    for (int page = 0; page < tabs->count(); ++page) {
        const std::string pageName = tabs->widget(page)->objectName().toStdString();
        showTab(pageName.c_str());
        // Stops the test if the page did not come to the front, because the visibility checks
        // below would then fail for a reason that has nothing to do with layout.
        ASSERT_EQ(currentPage(), pageName);
        // Grouped by parent because geometry() is relative to the parent: comparing rectangles
        // from two different parents would say nothing about overlap.
        std::map<QWidget*, std::vector<QWidget*>> siblings;
        for (const auto& [name, shownOn] : PlacedControls) {
            // Controls below the pages are checked again with each page in front, the others just
            // on their own page.
            if (shownOn != pageName && shownOn != "MainWindow") {
                continue;
            }
            QWidget* control = find<QWidget>(name.c_str());
            ASSERT_NE(control, nullptr);
            const std::string where = name + " on " + pageName;
            EXPECT_EQ(PageOf(control, tabs), shownOn) << where;
            EXPECT_TRUE(control->isVisible()) << where;
            QWidget* parent = control->parentWidget();
            // parent->rect() starts at (0,0), in the same coordinates as the control's geometry,
            // so the two can be compared directly.
            EXPECT_TRUE(parent->rect().contains(control->geometry()))
                << where << ": " << Describe(control->geometry()) << " leaves its parent "
                << parent->objectName().toStdString() << " " << Describe(parent->rect());
            // Being inside the parent is not enough, since the parent itself may reach past the
            // window. mapTo() adds up the offsets of all the parents in between.
            const QRect inWindow(control->mapTo(&w, QPoint(0, 0)), control->size());
            EXPECT_TRUE(w.rect().contains(inWindow))
                << where << ": " << Describe(inWindow) << " leaves the window " << Describe(w.rect());
            if (judgeTexts) {
                EXPECT_EQ(TextsThatDoNotFit(control), std::vector<std::string>{}) << where;
            }
            siblings[parent].push_back(control);
        }
        for (const auto& [parent, controls] : siblings) {
            for (std::size_t i = 0; i < controls.size(); ++i) {
                // Starting at i + 1 compares each pair once and no control with itself: three
                // controls give 0-1, 0-2 and 1-2.
                for (std::size_t j = i + 1; j < controls.size(); ++j) {
                    const std::string first = controls[i]->objectName().toStdString();
                    const std::string second = controls[j]->objectName().toStdString();
                    // The form has the note's box reach under the picture's corner, where its last line ends.
                    if (first == "donationNote" && second == "aboutPicture") {
                        continue;
                    }
                    EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                        << first << " " << Describe(controls[i]->geometry()) << " overlaps " << second << " "
                        << Describe(controls[j]->geometry()) << " on " << pageName;
                }
            }
        }
    }

    // Skipping leaves the test at this point, so it comes after the placement checks, whose
    // failures still count.
    if (!judgeTexts) {
        GTEST_SKIP() << "placement checked, but not the room for texts: this system draws every character as the same "
                        "box (no font), so the controls' texts and the tabs' row are as wide as boxes make them";
    }
    // Every tab of the row shows whole, with room for its text.
    QTabBar* bar = tabs->tabBar();
    EXPECT_TRUE(tabs->rect().contains(bar->geometry())) << Describe(bar->geometry());
    const QFontMetrics metrics = bar->fontMetrics();
    for (int i = 0; i < bar->count(); ++i) {
        // All tabs have to be visible here, including the Renew tab revealed at the start, as a
        // hidden tab takes no room in the row and would leave it untested at its full width.
        ASSERT_TRUE(bar->isTabVisible(i));
        // Filled in as the tab bar would for drawing this tab, since the style derives the text's
        // room from the tab's rectangle, shape and mode.
        QStyleOptionTab option;
        option.initFrom(bar);
        option.rect = bar->tabRect(i);
        option.text = bar->tabText(i);
        option.shape = bar->shape();
        option.documentMode = bar->documentMode();
        const QRect room = bar->style()->subElementRect(QStyle::SE_TabBarTabText, &option, bar);
        const std::string tab = bar->tabText(i).toStdString();
        // A row too long for the bar would push its last tabs past the edge, which the texts' own
        // measurements would not show.
        EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << tab << " " << Describe(bar->tabRect(i));
        EXPECT_LE(metrics.horizontalAdvance(bar->tabText(i)), room.width()) << tab << " in " << Describe(room);
        EXPECT_LE(metrics.height(), room.height()) << tab << " in " << Describe(room);
    }
}

// The step buttons read left to right in the order of the steps, Generate
// and Download below them; the links are listed below their heading in the
// About page's order, each wide enough to be clicked anywhere on its text.
TEST_F(WindowTest, StepsAndLinksReadInTheirOrder)
{
    // The positions are relative to each control's parent, so the comparisons below count on the
    // compared controls sharing one.
    const auto place = [this](const char* name) { return find<QWidget>(name)->geometry(); };
    const char* const steps[] = {"btnGetProviderData", "btnGetCACertData", "btnGetCapData", "btnGetCertData"};
    for (std::size_t i = 1; i < std::size(steps); ++i) {
        // right() is the last column inside the rectangle, so "less than" allows touching but not
        // overlapping: x 10 and width 20 give 29, and a neighbour starting at 30 passes.
        EXPECT_LT(place(steps[i - 1]).right(), place(steps[i]).left()) << steps[i - 1] << " before " << steps[i];
        EXPECT_EQ(place(steps[i - 1]).top(), place(steps[i]).top()) << steps[i - 1] << " beside " << steps[i];
    }
    for (const char* below : {"btnGenerate", "btnDownload"}) {
        for (const char* step : steps) {
            EXPECT_GT(place(below).top(), place(step).bottom()) << below << " below " << step;
        }
    }
    EXPECT_LT(place("btnGenerate").right(), place("btnDownload").left());

    const char* const links[] = {"serviceVpnPageLink", "projectPageLink", "openVpnDownloadsLink", "tunnelblickLink"};
    const char* above = "linksHeading";
    for (const char* link : links) {
        // Each link is compared with the one before it and the first with the heading, so the
        // whole column is in order if every step is.
        EXPECT_GT(place(link).top(), place(above).bottom()) << link << " below " << above;
        EXPECT_EQ(place(link).left(), place(links[0]).left()) << link << " in line with " << links[0];
        QLabel* label = find<QLabel>(link);
        // The label's own area takes the clicks, so a text wider than the label would have an end
        // that is cut off and cannot be clicked.
        EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text())) << link;
        above = link;
    }
}

// The picture, shown whole, and the window icon are the drawing, pixel for pixel.
TEST_F(WindowTest, PictureAndWindowIconAreTheDrawing)
{
    // Both sides are brought to one format, so that comparing two images depends on their pixels
    // and not on how each happens to be stored.
    const auto pixels = [](const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32_Premultiplied); };
    const QImage drawing = pixels(QImage(QStringLiteral(":/ui/aboutPicture.png")));
    // Stops the test if the resource did not load: an image that fails to load is null with size
    // 0x0, and comparing null images further down could pass without proving anything.
    ASSERT_EQ(drawing.size(), QSize(130, 130));
    QLabel* picture = find<QLabel>("aboutPicture");
    EXPECT_EQ(pixels(picture->pixmap().toImage()), drawing);
    // A label smaller than its pixmap would clip it, while the pixmap it returns would still be
    // complete; hence the separate check of the label's size.
    EXPECT_GE(picture->contentsRect().width(), drawing.width());
    EXPECT_GE(picture->contentsRect().height(), drawing.height());
    EXPECT_EQ(pixels(window().windowIcon().pixmap(QSize(130, 130)).toImage()), drawing);
}

TEST_F(WindowTest, StartsOnAboutWithSixTabsAndOnlyTheFirstStepEnabled)
{
    EXPECT_EQ(tabTexts(), (Names{"Provider Data", "CA Certificate", "Capabilities", "Client Certificate",
                                 "OpenVPN profile", "About"}));
    const Names pageOrder = {
        "providerPage", "caCertificatePage", "serviceDocumentPage", "clientCertificatePage", "profilePage",
        "renewPage",    "aboutPage"};
    // Goes through all the pages, including the hidden one that tabTexts() leaves out above: six
    // texts, but seven pages.
    for (int i = 0; i < pages()->count(); ++i) {
        EXPECT_EQ(pages()->widget(i)->objectName().toStdString(), pageOrder[static_cast<std::size_t>(i)]);
    }
    // A hidden tab keeps its index, so Renew sits at 5 between the profile page at 4 and About at
    // 6, and can later appear there without moving the others.
    EXPECT_EQ(pages()->tabText(5).toStdString(), "Renew");
    EXPECT_FALSE(pages()->isTabVisible(5));
    EXPECT_EQ(currentPage(), "aboutPage");

    // btnLoadProfile counts as enabled although its page is still hidden: being enabled does not
    // depend on being shown.
    EXPECT_EQ(enabledOf(StepControls), (Names{"btnGetProviderData", "btnLoadProfile"}));
    // The default button is the one Enter presses, which EnterRunsTheFirstStep relies on.
    EXPECT_TRUE(button("btnGetProviderData")->isDefault());
    for (const char* name : {"cmbGateway", "cmbPort", "cmbProto", "cmbOS"}) {
        EXPECT_EQ(list(name)->count(), 0) << name;
    }
    for (const char* name : {"pdMemo", "caMemo", "capMemo", "certMemo", "profileMemo", "renewMemo"}) {
        EXPECT_EQ(text(name), "") << name;
    }
    // The first address comes from the settings; the others are empty at the start, and caURL for
    // one is filled from the document that the first step fetches.
    EXPECT_EQ(edit("pdURL")->text().toStdString(), offlineSettings().providerDocumentUrl);
    for (const char* name : {"caURL", "capURL", "certURL"}) {
        EXPECT_EQ(edit(name)->text().toStdString(), "") << name;
    }

    const std::map<std::string, std::string> captions = {
        {"btnGetProviderData", "Get provider data"}, {"btnGetCACertData", "Get CA certificate"},
        {"btnGetCapData", "Get VPN capabilities"},   {"btnGetCertData", "Get client certificate"},
        {"btnGenerate", "Generate OpenVPN Profile"}, {"btnDownload", "Download OpenVPN Profile"},
        {"btnLoadProfile", "Load profile"},          {"btnRenewCert", "Renew certificate"},
        {"btnSaveProfile", "Save new profile"},
    };
    for (const auto& [name, caption] : captions) {
        EXPECT_EQ(button(name.c_str())->text().toStdString(), caption);
    }
}

TEST_F(WindowTest, AboutPageTexts)
{
    // The version macro is a string literal that the compiler joins with its neighbours, so the
    // expected text follows the version header without an edit here.
    const std::string credit =
        "Corvinel " CORVINEL_VERSION_SHORT " by Test Author. More information: https://project.test/";
    EXPECT_EQ(text("aboutMemo"),
              "This is a simple application that helps you retrive the VPN configuration data from Riseup servers "
              "and convert it into OpenVPN configuration files (.ovpn), if you're unable (or unwilling) to use their "
              "VPN application and prefer to use a standard OpenVPN application.\r\n\r\n"
              "The application will guide you through obtaining the OpenVPN profile file, buttons and dropdowns "
              "will get activated after you've already executed a required step. Once you retrieved all the "
              "information from the Riseup servers, you will only need to play with the settings (and the textfield "
              "is editable) on the OpenVPN Profile tab and press the Download OpenVPN Profile button when you're "
              "done, to download as many profiles as you want/need.\r\n\r\n" +
                  credit);
    const std::map<std::string, std::string> labels = {
        {"donationNote", "If you use Riseup's VPN servers, consider donating for their upkeep. The client certificates "
                         "generated by Riseup will expire automatically after 3 months."},
        {"linksHeading", "Useful Links"},
        {"serviceVpnPageLink", "Riseup official website"},
        {"projectPageLink", "Corvinel project page"},
        {"openVpnDownloadsLink", "OpenVPN Windows client"},
        {"tunnelblickLink", "OpenVPN macOS (and Mac OS X) client"},
    };
    for (const auto& [name, caption] : labels) {
        EXPECT_EQ(find<QLabel>(name.c_str())->text().toStdString(), caption);
    }
    // The note is one long text without line breaks, and TextsThatDoNotFit() lays a label out over
    // several lines only when it wraps.
    EXPECT_TRUE(find<QLabel>("donationNote")->wordWrap());
}

TEST_F(WindowTest, OnlyTheNamedControlsCarryHints)
{
    const std::string link = "Click here to visit this website.";
    const std::map<std::string, std::string> expected = {
        {"cmbGateway", "Select the VPN gateway"},
        {"cmbPort", "Select the VPN server port"},
        {"cmbProto", "Select the VPN protocol"},
        {"cmbOS", "Select your operating system"},
        {"btnLoadProfile", "Load your expired OpenVPN profile"},
        {"btnRenewCert", "Retrieve a new Riseup client certificate and replace the one in the expired profile."},
        {"btnSaveProfile", "Save the new OpenVPN profile"},
        {"serviceVpnPageLink", link},
        {"projectPageLink", link},
        {"openVpnDownloadsLink", link},
        {"tunnelblickLink", link},
        {"aboutPicture", "Click Me!"},
    };
    std::map<std::string, std::string> hints;
    // Searches children at any depth, so widgets that Qt creates inside a control are included.
    // One with a hint but no name would be stored under an empty key and fail the comparison.
    for (QWidget* control : window().findChildren<QWidget*>()) {
        if (!control->toolTip().isEmpty()) {
            hints[control->objectName().toStdString()] = control->toolTip().toStdString();
        }
    }
    // Comparing whole maps catches a hint on a control that should have none as well as a missing
    // or changed one.
    EXPECT_EQ(hints, expected);
}

TEST_F(WindowTest, FontsAndLinkLook)
{
    if (!QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).fixedPitch()) {
        GTEST_SKIP() << "this system has no fixed-pitch font (Wine ships no Courier New)";
    }
    for (const char* name : {"pdMemo", "caMemo", "capMemo", "certMemo", "profileMemo", "renewMemo"}) {
        // QFontInfo describes the font the system really found, while QFont would repeat what was
        // asked for even if something else were drawn.
        EXPECT_TRUE(QFontInfo(area(name)->font()).fixedPitch()) << name;
    }
    EXPECT_FALSE(QFontInfo(area("aboutMemo")->font()).fixedPitch());
    for (const char* name : {"donationNote", "linksHeading"}) {
        const QFont font = find<QLabel>(name)->font();
        EXPECT_TRUE(font.bold()) << name;
        // pixelSize() is -1 for a font set in points, so this also requires the size to be given
        // in pixels.
        EXPECT_EQ(font.pixelSize(), 13) << name;
    }
    for (const char* name : {"serviceVpnPageLink", "projectPageLink", "openVpnDownloadsLink", "tunnelblickLink"}) {
        QLabel* label = find<QLabel>(name);
        EXPECT_TRUE(label->font().underline()) << name;
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::blue)) << name;
        EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor) << name;
    }
}

TEST_F(WindowTest, DataAreasRejectTypingAndTheProfileAreasTakeIt)
{
    // Each area with the page it lies on and whether it takes typing. The map is sorted by name,
    // so the pages come up in that order and not in the order of the tabs.
    const std::map<std::string, std::pair<const char*, bool>> areas = {
        {"pdMemo", {"providerPage", false}},         {"caMemo", {"caCertificatePage", false}},
        {"capMemo", {"serviceDocumentPage", false}}, {"certMemo", {"clientCertificatePage", false}},
        {"aboutMemo", {"aboutPage", false}},         {"profileMemo", {"profilePage", true}},
        {"renewMemo", {"renewPage", true}},
    };
    QTest::mouseClick(find<QLabel>("aboutPicture"), Qt::LeftButton); // brings up the Renew tab
    for (const auto& [name, where] : areas) {
        // An area on a page that is not in front cannot hold the keyboard focus, so its page is
        // shown before the keys are sent.
        showTab(where.first);
        QPlainTextEdit* target = area(name.c_str());
        const std::string before = text(name.c_str());
        target->setFocus();
        QTest::keyClicks(target, "typed");
        QTest::keyClick(target, Qt::Key_Return);
        // Shift+Enter is a line end like Enter, not a break inside the line.
        QTest::keyClick(target, Qt::Key_Return, Qt::ShiftModifier);
        if (where.second) {
            // Enter and Shift+Enter each add one "\r\n" after the typed word. Putting the old text
            // in front works because both editable areas start out empty; in a filled one the
            // cursor's place would matter.
            EXPECT_EQ(text(name.c_str()), before + "typed\r\n\r\n") << name;
        } else {
            EXPECT_EQ(text(name.c_str()), before) << name;
        }
        EXPECT_EQ(target->lineWrapMode(), QPlainTextEdit::WidgetWidth) << name;
    }
    // Typing Enter in an area is not a press of the default button.
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(button("btnGetProviderData")->isEnabled());
}

TEST_F(WindowTest, TabOrderFollowsTheLayout)
{
    const Names expected = {"btnGetProviderData",
                            "btnGetCACertData",
                            "btnGetCapData",
                            "btnGetCertData",
                            "btnGenerate",
                            "pageMain",
                            "pdMemo",
                            "pdURL",
                            "caMemo",
                            "caURL",
                            "capMemo",
                            "capURL",
                            "certMemo",
                            "certURL",
                            "profileMemo",
                            "cmbGateway",
                            "cmbPort",
                            "cmbProto",
                            "cmbOS",
                            "renewMemo",
                            "btnLoadProfile",
                            "btnRenewCert",
                            "btnSaveProfile",
                            "aboutMemo",
                            "btnDownload"};
    // The focus chain also runs through labels, page widgets and Qt's inner widgets. Filtering by
    // this set leaves their places untested and compares just the order of the named controls.
    const std::set<std::string> named(expected.begin(), expected.end());
    Names chain;
    QWidget* start = button("btnGetProviderData");
    QWidget* current = start;
    // The chain is a ring that leads back to its start. The test at the end lets the loop take in
    // the starting button before comparing, so the expected list has to begin with that button.
    do {
        if (named.count(current->objectName().toStdString()) != 0) {
            chain.push_back(current->objectName().toStdString());
        }
        current = current->nextInFocusChain();
    } while (current != start);
    EXPECT_EQ(chain, expected);
}

TEST_F(WindowTest, LinkLabelsOpenTheirAddressesAndChangeNothing)
{
    // Has to exist before the first click, as it collects the addresses that the window asks to
    // have opened.
    UrlRecorder browser({"https", "http"});
    // Pressed on a label and let go beside it: no click.
    QLabel* first = find<QLabel>("serviceVpnPageLink");
    QTest::mousePress(first, Qt::LeftButton, {}, QPoint(2, 2));
    // The point lies outside the label both ways, 4 pixels left of it and past its lower edge,
    // though the press began inside.
    QTest::mouseRelease(first, Qt::LeftButton, {}, QPoint(-4, first->height() + 4));
    EXPECT_TRUE(browser.urls.empty());
    for (const char* name : {"serviceVpnPageLink", "projectPageLink", "openVpnDownloadsLink", "tunnelblickLink"}) {
        QTest::mouseClick(find<QLabel>(name), Qt::LeftButton);
    }
    const Settings settings = offlineSettings();
    // Compares the complete list, so a click that opened its address twice, or the wrong one,
    // would fail as well. The earlier press and release adds nothing to it.
    EXPECT_EQ(browser.urls, (Names{settings.serviceVpnPageUrl, settings.projectPageUrl, settings.openVpnDownloadsUrl,
                                   settings.tunnelblickUrl}));
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(currentPage(), "aboutPage");
    EXPECT_EQ(enabledOf(StepControls), (Names{"btnGetProviderData", "btnLoadProfile"}));
}

TEST_F(WindowTest, PictureRevealsTheRenewTabOnceAndAboutStaysInFront)
{
    QLabel* picture = find<QLabel>("aboutPicture");
    // The second click shows that revealing the tab is neither undone nor repeated: "Renew" is in
    // the row once after both clicks.
    for (int clickCount = 1; clickCount <= 2; ++clickCount) {
        QTest::mouseClick(picture, Qt::LeftButton);
        EXPECT_EQ(tabTexts(), (Names{"Provider Data", "CA Certificate", "Capabilities", "Client Certificate",
                                     "OpenVPN profile", "Renew", "About"}))
            << "after click " << clickCount;
        EXPECT_EQ(currentPage(), "aboutPage");
    }
    showTab("renewPage");
    EXPECT_EQ(currentPage(), "renewPage");
    EXPECT_EQ(enabledOf(StepControls), (Names{"btnGetProviderData", "btnLoadProfile"}));
}

// The real dialogs rather than the test hook: their titles, the one file
// type, the renewal save offering the loaded file's full path; the name is
// used as typed and an existing file replaced, with no question.
TEST_F(WindowTest, RealFileDialogsOfferTheirNamesAndAskNothing)
{
    clickWidget(find<QLabel>("aboutPicture"));
    showTab("renewPage");
    const QString folder = tempDir.path();
    const std::string loaded = path("old.ovpn");
    // Written with a bare "\n" on purpose: the text area is expected to report "\r\n", and the
    // file is compared again after saving.
    WriteFile(loaded, "client\n");
    const QStringList filters = {QStringLiteral("OpenVPN profiles (*.ovpn)")};

    // The full path contains a slash, so AnswerRealDialog() sets it in one go instead of typing it
    // key by key.
    const std::optional<DialogSeen> open = AnswerRealDialog(button("btnLoadProfile"), QString::fromStdString(loaded));
    // Nothing comes back if no file dialog came up, and the lines below read the result through
    // the optional, so the test must stop here in that case.
    ASSERT_TRUE(open);
    EXPECT_EQ(open->title, "Open existing file");
    EXPECT_FALSE(open->saving);
    EXPECT_EQ(open->filters, filters);
    EXPECT_EQ(open->selectedFilter, filters[0].toStdString());
    EXPECT_EQ(window().state().renewFileName, loaded);
    EXPECT_EQ(text("renewMemo"), "client\r\n");

    // Enter on what is offered saves over the loaded file.
    const std::optional<DialogSeen> save = AnswerRealDialog(button("btnSaveProfile"), std::nullopt);
    ASSERT_TRUE(save);
    EXPECT_EQ(save->title, "Save file as");
    EXPECT_TRUE(save->saving);
    EXPECT_EQ(save->filters, filters);
    EXPECT_EQ(save->selectedFilter, filters[0].toStdString());
    EXPECT_FALSE(save->asksBeforeReplacing);
    // The test's folder goes through QDir in the same way as the recorded one, so both sides are
    // written alike before they are compared.
    EXPECT_EQ(save->folder, QDir(folder).absolutePath().toStdString());
    EXPECT_EQ(save->nameBox, "old.ovpn");
    // This proves that the save really replaced the file: it was created with "\n", and the "\r\n"
    // can only come from being written again.
    EXPECT_EQ(readFile(loaded), "client\r\n");

    // A name typed without extension gets none.
    area("renewMemo")->moveCursor(QTextCursor::End);
    // The cursor was moved to the end, so "# more" lands on the line after "client" and not in
    // front of it.
    QTest::keyClicks(area("renewMemo"), "# more");
    ASSERT_TRUE(AnswerRealDialog(button("btnSaveProfile"), QStringLiteral("renewed")));
    // The area ends in "# more" without a line end, yet the file has one: saving completes the
    // last line. The save above, whose text already ended in a line end, got no second one.
    EXPECT_EQ(readFile(path("renewed")), "client\r\n# more\r\n");
    EXPECT_FALSE(QFile::exists(folder + "/renewed.ovpn"));
    EXPECT_TRUE(failures.empty());
}

// Enter runs the first step while its button is enabled, from any control
// that is not a text area; a failed run keeps it enabled.
TEST_F(WindowTest, EnterRunsTheFirstStep)
{
    LoopbackServer server;
    Settings settings = offlineSettings();
    // The port is known once the server exists, so the settings are completed after that and the
    // window is then made anew from them.
    settings.providerDocumentUrl = "http://127.0.0.1:" + std::to_string(server.port()) + "/provider.json";
    createWindow(settings);

    showTab("providerPage");
    edit("pdURL")->setFocus();
    QTest::keyClick(edit("pdURL"), Qt::Key_Return); // nothing served yet: 404
    ASSERT_EQ(failures.size(), 1u);
    // One key press, one request: the Enter pressed in the address field must not start the step a
    // second time.
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "busy cursor left on after a failure";
    EXPECT_TRUE(button("btnGetProviderData")->isEnabled());

    // The path that answered 404 is now served, so the same window can try the step again without
    // any change to its address.
    server.route("/provider.json",
                 Ok(R"({"api_uri":"https://api.test:4430","api_version":"3","ca_cert_uri":"https://x.test/ca.crt"})"));
    // Sent to the window itself and not to a field. Qt reports the keypad's key as Key_Enter and
    // the main one as Key_Return, so both need to be tried.
    QTest::keyClick(&window(), Qt::Key_Enter, Qt::KeypadModifier); // the keypad's Enter
    // Still 1, left from the 404 above: a second run that succeeds adds no failure, and the list
    // is not emptied either.
    EXPECT_EQ(failures.size(), 1u) << failures.back();
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(currentPage(), "providerPage");
    // Taken from ca_cert_uri in the served document, which shows that the answer was read and not
    // just received.
    EXPECT_EQ(edit("caURL")->text().toStdString(), "https://x.test/ca.crt");
    EXPECT_FALSE(button("btnGetProviderData")->isEnabled());

    // Disabled now: Enter does nothing.
    QTest::keyClick(&window(), Qt::Key_Return);
    // The count stays at 2, one for the 404 and one for the success, so the last Enter sent no
    // request.
    EXPECT_EQ(server.requestCount(), 2u);
}

} // namespace
} // namespace corvinel::test
