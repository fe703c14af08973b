// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MainWindow.h"

#include "ui_MainWindow.h"

#include "core/Credentials.h"
#include "core/Profile.h"
#include "core/Provider.h"
#include "core/Renewal.h"
#include "core/ServiceDocument.h"
#include "ui/AccessibleInterfaces.h"
#include "ui/FailureGuard.h"
#include "ui/RenewalOffer.h"
#include "system/SystemRegionalSettings.h"
#include "system/Utf8.h"
#include "ui/TextArea.h"

#include "corvinel-version.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTabBar>
#include <QTextCursor>
#include <QUrl>

#include <utility>

// The resource file lives in a static library: its initialiser has to be
// referenced or the linker drops it. Q_INIT_RESOURCE cannot sit in a namespace.
static void initUiResources()
{
    Q_INIT_RESOURCE(corvinel_ui);
}

namespace corvinel {

namespace {

// The window does not respond while a request runs; the cursor says so.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// "Courier New" where the system has it or a fixed-pitch stand-in for it
// (font matching substitutes one); the system's fixed font otherwise.
QFont areaFont(const QFont& defaultFont)
{
    // No pitch or style hint: with one, fontconfig skips its Courier New
    // stand-ins for a "monospace" face that does not even report fixed pitch.
    QFont font(QStringLiteral("Courier New"));
    if (defaultFont.pointSizeF() > 0) {
        font.setPointSizeF(defaultFont.pointSizeF());
    }
    if (!QFontInfo(font).fixedPitch()) {
        return QFontDatabase::systemFont(QFontDatabase::FixedFont);
    }
    return font;
}

// A QComboBox selects its first item by itself when one is added to an empty
// list. The gateway list stays unselected until the whole document has been
// read, so a read that fails part-way shows no host as chosen.
void appendUnselected(QComboBox& list, const std::string& text)
{
    const int selected = list.currentIndex();
    list.addItem(FromUtf8(text));
    list.setCurrentIndex(selected < 0 ? -1 : selected);
}

void fillChoices(QComboBox& list, const auto& choices)
{
    list.clear();
    for (const char* choice : choices) {
        list.addItem(QString::fromUtf8(choice));
    }
}

// Selecting an index past the end leaves the selection as it was.
void selectItem(QComboBox& list, std::size_t index)
{
    if (index < static_cast<std::size_t>(list.count())) {
        list.setCurrentIndex(static_cast<int>(index));
    }
}

} // namespace

MainWindow::MainWindow(const Settings& settings, Services services, QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::MainWindow>()), m_settings(settings),
      m_clock(std::move(services.clock)), m_fetch(std::move(services.fetch)),
      m_certificateChecks(std::move(services.checks)), m_regional(SystemRegionalSettings())
{
    initUiResources();
    InstallAccessibleInterfaces();
    m_ui->setupUi(this);
    setUpLook();
    connectHandlers();
}

MainWindow::~MainWindow() = default;

void MainWindow::setUpLook()
{
    // The tab order is the order in which the form creates the controls:
    // Qt 6.4's setTabOrder tears the focus chain apart across the page
    // control, so the form lists no tab stops.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(694, 438);
    move(242, 134);
    // The picture is read once, for the About page and the window icon, and
    // named as PNG: left to guess, Qt would load every image plugin first.
    QImageReader reader(QStringLiteral(":/ui/aboutPicture.png"), "png");
    reader.setAutoDetectImageFormat(false);
    const QPixmap picture = QPixmap::fromImage(reader.read());
    m_ui->aboutPicture->setPixmap(picture);
    setWindowIcon(QIcon(picture));

    const QFont fixed = areaFont(font());
    for (QPlainTextEdit* area :
         {m_ui->pdMemo, m_ui->caMemo, m_ui->capMemo, m_ui->certMemo, m_ui->profileMemo, m_ui->renewMemo}) {
        area->setFont(fixed);
        area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Tab moves on to the next control: keyboard users would be caught in
        // the editable areas otherwise, and a profile has no use for tabs.
        area->setTabChangesFocus(true);
    }
    m_ui->aboutMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_ui->aboutMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_ui->aboutMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    for (QLabel* heading : {m_ui->donationNote, m_ui->linksHeading}) {
        QFont bold = heading->font();
        bold.setBold(true);
        bold.setPixelSize(13);
        heading->setFont(bold);
    }
    m_ui->linksHeading->resize(m_ui->linksHeading->sizeHint().width(), 17);
    // Two lines have to fit the button row's height.
    QFont small = m_ui->lblCertValidity->font();
    small.setPixelSize(10);
    m_ui->lblCertValidity->setFont(small);
    for (QLabel* link :
         {m_ui->serviceVpnPageLink, m_ui->projectPageLink, m_ui->openVpnDownloadsLink, m_ui->tunnelblickLink}) {
        QFont underlined = link->font();
        underlined.setUnderline(true);
        link->setFont(underlined);
        QPalette palette = link->palette();
        palette.setColor(QPalette::WindowText, Qt::blue);
        link->setPalette(palette);
        link->setCursor(Qt::PointingHandCursor);
        link->resize(link->sizeHint().width(), 17);
    }
    m_ui->profileMemo->installEventFilter(this);
    m_ui->renewMemo->installEventFilter(this);

    const std::string credit = "Corvinel " CORVINEL_VERSION_SHORT " by " + m_settings.generatorAuthor +
                               ". More information: " + m_settings.projectPageUrl;
    SetAreaText(*m_ui->aboutMemo,
                "This is a simple application that helps you retrive the VPN configuration data from Riseup servers "
                "and convert it into OpenVPN configuration files (.ovpn), if you're unable (or unwilling) to use "
                "their VPN application and prefer to use a standard OpenVPN application.\r\n"
                "\r\n"
                "The application will guide you through obtaining the OpenVPN profile file, buttons and dropdowns "
                "will get activated after you've already executed a required step. Once you retrieved all the "
                "information from the Riseup servers, you will only need to play with the settings (and the "
                "textfield is editable) on the OpenVPN Profile tab and press the Download OpenVPN Profile button "
                "when you're done, to download as many profiles as you want/need.\r\n"
                "\r\n" +
                    credit);

    m_ui->pdURL->setText(FromUtf8(m_settings.providerDocumentUrl));

    // Enter runs the default button while it is enabled; a focused button
    // takes Enter itself, as on Windows.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(true);
    }
    m_ui->btnGetProviderData->setDefault(true);

    m_ui->pageMain->setCurrentWidget(m_ui->aboutPage);
    const int renew = m_ui->pageMain->indexOf(m_ui->renewPage);
    m_ui->pageMain->setTabVisible(renew, false);
    // Arrow keys and Ctrl+Tab select hidden tabs too, but skip disabled ones.
    // Only the tab is disabled: the page's controls keep their own state.
    m_ui->pageMain->tabBar()->setTabEnabled(renew, false);
}

void MainWindow::connectHandlers()
{
    const auto guarded = [this](void (MainWindow::*handler)()) {
        return [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); };
    };
    connect(m_ui->btnGetProviderData, &QPushButton::clicked, this, guarded(&MainWindow::btnGetProviderDataClick));
    connect(m_ui->btnGetCACertData, &QPushButton::clicked, this, guarded(&MainWindow::btnGetCACertDataClick));
    connect(m_ui->btnGetCapData, &QPushButton::clicked, this, guarded(&MainWindow::btnGetCapDataClick));
    connect(m_ui->btnGetCertData, &QPushButton::clicked, this, guarded(&MainWindow::btnGetCertDataClick));
    connect(m_ui->btnGenerate, &QPushButton::clicked, this, guarded(&MainWindow::btnGenerateClick));
    connect(m_ui->btnDownload, &QPushButton::clicked, this, guarded(&MainWindow::btnDownloadClick));
    // Only a pick by the user counts as a change; presets from the program
    // must not regenerate.
    connect(m_ui->cmbGateway, &QComboBox::activated, this, guarded(&MainWindow::cmbGatewayChange));
    connect(m_ui->cmbPort, &QComboBox::activated, this, guarded(&MainWindow::cmbPortChange));
    connect(m_ui->cmbProto, &QComboBox::activated, this, guarded(&MainWindow::cmbProtoChange));
    connect(m_ui->cmbOS, &QComboBox::activated, this, guarded(&MainWindow::cmbOSChange));
    connect(m_ui->btnLoadProfile, &QPushButton::clicked, this, guarded(&MainWindow::btnLoadProfileClick));
    connect(m_ui->btnRenewCert, &QPushButton::clicked, this, guarded(&MainWindow::btnRenewCertClick));
    connect(m_ui->btnSaveProfile, &QPushButton::clicked, this, guarded(&MainWindow::btnSaveProfileClick));
    connect(m_ui->aboutPicture, &ClickableLabel::clicked, this, guarded(&MainWindow::revealRenewPage));
    const std::pair<ClickableLabel*, std::string> links[] = {
        {m_ui->serviceVpnPageLink, m_settings.serviceVpnPageUrl},
        {m_ui->projectPageLink, m_settings.projectPageUrl},
        {m_ui->openVpnDownloadsLink, m_settings.openVpnDownloadsUrl},
        {m_ui->tunnelblickLink, m_settings.tunnelblickUrl},
    };
    for (const auto& link : links) {
        connect(link.first, &ClickableLabel::clicked, this,
                [this, address = link.second] { RunGuarded([this, &address] { openLink(address); }); });
    }
}

void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LocaleChange) {
        m_regional = SystemRegionalSettings();
    }
    QWidget::changeEvent(event);
}

bool MainWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
    if (IsRegionalSettingsAnnouncement(eventType, message)) {
        m_regional = SystemRegionalSettings();
    }
    return QWidget::nativeEvent(eventType, message, result);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // Text areas keep Enter for themselves, read-only ones included, so a
    // line break typed in one never starts a request; anywhere else Enter
    // runs the first step, the window's default button.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool inArea = qobject_cast<QPlainTextEdit*>(focusWidget()) != nullptr;
    // The keypad's Enter comes with the keypad modifier.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (enter && !inArea && plain && m_ui->btnGetProviderData->isEnabled()) {
        m_ui->btnGetProviderData->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && (watched == m_ui->profileMemo || watched == m_ui->renewMemo)) {
        // Qt makes Shift+Enter a line separator inside the line, which would be
        // saved as that character; every line break the user types is a line end.
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ShiftModifier)) {
            auto* area = static_cast<QPlainTextEdit*>(watched);
            area->textCursor().insertBlock();
            area->ensureCursorVisible();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::bringToFront(QWidget* page)
{
    m_ui->pageMain->setCurrentWidget(page);
    // The keyboard focus goes to the page's tab, so a screen reader names the
    // page; a pick in a choice list keeps the focus in the list.
    if (!m_ui->pnlProfile->isAncestorOf(focusWidget())) {
        m_ui->pageMain->setFocus(Qt::OtherFocusReason);
    }
}

void MainWindow::btnGetProviderDataClick()
{
    ProviderView view;
    {
        BusyCursor busy;
        view = FetchProviderDocument(m_state, m_settings, m_fetch);
    }
    SetAreaText(*m_ui->pdMemo, view.displayText);
    m_ui->capURL->setText(FromUtf8(view.serviceDocumentUrl));
    m_ui->certURL->setText(FromUtf8(view.certificateUrl));
    m_ui->caURL->setText(FromUtf8(m_state.caCertUri));
    m_ui->btnGetCACertData->setEnabled(true);
    m_ui->btnGetProviderData->setEnabled(false);
    bringToFront(m_ui->providerPage);
}

void MainWindow::btnGetCACertDataClick()
{
    {
        BusyCursor busy;
        FetchCaCertificate(m_state, m_fetch, m_certificateChecks);
    }
    SetAreaText(*m_ui->caMemo, m_state.caCertText);
    m_ui->btnGetCapData->setEnabled(true);
    m_ui->btnGetCACertData->setEnabled(false);
    bringToFront(m_ui->caCertificatePage);
}

void MainWindow::btnGetCapDataClick()
{
    // The gateway list follows the reading, so a failure part-way leaves the
    // hosts read so far.
    GatewayListener listener;
    listener.gatewaysFound = [this] { m_ui->cmbGateway->clear(); };
    listener.gatewayRead = [this](const std::string& host) { appendUnselected(*m_ui->cmbGateway, host); };
    ServiceDocumentView view;
    {
        BusyCursor busy;
        view = FetchServiceDocument(m_state, m_fetch, listener);
    }
    fillChoices(*m_ui->cmbPort, PortChoices);
    fillChoices(*m_ui->cmbProto, ProtocolChoices);
    fillChoices(*m_ui->cmbOS, OsChoices);
    selectItem(*m_ui->cmbGateway, 0);
    selectItem(*m_ui->cmbPort, PortDefaultIndex);
    selectItem(*m_ui->cmbProto, ProtocolDefaultIndex);
    selectItem(*m_ui->cmbOS, OsDefaultIndex);
    SetAreaText(*m_ui->capMemo, view.displayText);
    m_ui->btnGetCertData->setEnabled(true);
    m_ui->btnGetCapData->setEnabled(false);
    bringToFront(m_ui->serviceDocumentPage);
}

void MainWindow::btnGetCertDataClick()
{
    {
        BusyCursor busy;
        FetchClientCredentials(m_state, m_fetch, m_clock, m_certificateChecks,
                               [this] { SetAreaText(*m_ui->certMemo, m_state.clientCertText); });
    }
    for (QWidget* control : std::initializer_list<QWidget*>{m_ui->cmbGateway, m_ui->cmbPort, m_ui->cmbProto,
                                                            m_ui->cmbOS, m_ui->btnGenerate}) {
        control->setEnabled(true);
    }
    m_ui->btnGetCertData->setEnabled(false);
    bringToFront(m_ui->clientCertificatePage);
}

void MainWindow::btnGenerateClick()
{
    const std::optional<std::string> profile = RenderProfile(m_state, m_settings, m_regional);
    if (!profile) {
        return;
    }
    SetAreaText(*m_ui->profileMemo, *profile);
    bringToFront(m_ui->profilePage);
    m_ui->btnDownload->setEnabled(true);
}

void MainWindow::cmbGatewayChange()
{
    m_state.selGateway = ToUtf8(m_ui->cmbGateway->currentText());
    btnGenerateClick();
}

void MainWindow::cmbPortChange()
{
    m_state.selPort = ToUtf8(m_ui->cmbPort->currentText());
    btnGenerateClick();
}

void MainWindow::cmbProtoChange()
{
    m_state.selProto = ToUtf8(m_ui->cmbProto->currentText());
    btnGenerateClick();
}

void MainWindow::cmbOSChange()
{
    m_state.selOS = ToUtf8(m_ui->cmbOS->currentText());
    btnGenerateClick();
}

void MainWindow::btnDownloadClick()
{
    m_dlgSave.setFileName(FromUtf8(m_state.selGateway + ".ovpn"));
    if (!m_dlgSave.execute(this)) {
        return;
    }
    SaveLinesToFile(*m_ui->profileMemo, m_dlgSave.fileName());
    OfferRenewal(this, m_dlgSave.fileName(), AreaText(*m_ui->profileMemo));
}

void MainWindow::revealRenewPage()
{
    const int renew = m_ui->pageMain->indexOf(m_ui->renewPage);
    m_ui->pageMain->setTabVisible(renew, true);
    m_ui->pageMain->tabBar()->setTabEnabled(renew, true);
}

void MainWindow::btnLoadProfileClick()
{
    if (!m_dlgOpen.execute(this)) {
        return;
    }
    m_state.renewFileName = ToUtf8(m_dlgOpen.fileName());
    m_ui->renewMemo->clear();
    m_ui->lblCertValidity->clear();
    m_ui->lblCertValidity->setToolTip({});
    m_ui->lblCertValidity->setAccessibleDescription({});
    LoadLinesFromFile(*m_ui->renewMemo, m_dlgOpen.fileName());
    const std::string block = ProfileCertificateBlock(AreaText(*m_ui->renewMemo));
    showCertificateValidity(block.empty() ? std::nullopt : m_certificateChecks.certificate(block));
    m_ui->btnRenewCert->setEnabled(true);
    m_ui->btnSaveProfile->setEnabled(true);
}

void MainWindow::btnRenewCertClick()
{
    RenewedProfile renewed;
    {
        BusyCursor busy;
        renewed = RenewProfile(m_settings, AreaText(*m_ui->renewMemo), m_fetch, m_certificateChecks, m_clock);
    }
    SetAreaText(*m_ui->renewMemo, renewed.text);
    showCertificateValidity(renewed.credentials.certificate);
    m_ui->btnSaveProfile->setEnabled(true);
    if (renewed.caReplaced) {
        // Said without stopping the window: the area already shows the new <ca> block.
        auto* notice =
            new QMessageBox(QMessageBox::Information, windowTitle(), FromUtf8(CaReplacedNotice), QMessageBox::Ok, this);
        notice->setObjectName(QStringLiteral("caReplacedNotice"));
        notice->setAttribute(Qt::WA_DeleteOnClose);
        notice->open();
    }
}

// Two short lines beside the buttons: who the certificate is for and how
// long it lasts, then until when. The whole sentence goes to the tooltip and
// to screen readers.
void MainWindow::showCertificateValidity(const std::optional<CertificateFacts>& facts)
{
    QLabel& label = *m_ui->lblCertValidity;
    QString text = QStringLiteral("No readable client certificate");
    QString sentence = text;
    if (facts) {
        const LocalDateTime now = m_clock();
        const QFontMetrics metrics(label.font());
        const QString left = FromUtf8(DaysLeftText(*facts, now));
        text = left;
        if (!facts->subject.empty()) {
            const QString separator = QStringLiteral(" \u00b7 ");
            const int room = label.width() - metrics.horizontalAdvance(separator + left);
            text = metrics.elidedText(FromUtf8(facts->subject), Qt::ElideRight, std::max(room, 0)) + separator + left;
        }
        text += QLatin1Char('\n');
        text += metrics.elidedText(QStringLiteral("until ") + FromUtf8(DateTimeText(facts->notAfter, m_regional)),
                                   Qt::ElideRight, label.width());
        sentence = FromUtf8(ValidityText(*facts, now, m_regional));
    }
    label.setText(text);
    // Tooltips take markup; the subject is the service's text, shown as written.
    label.setToolTip(QStringLiteral("<p>") + sentence.toHtmlEscaped() + QStringLiteral("</p>"));
    label.setAccessibleDescription(sentence);
}

void MainWindow::btnSaveProfileClick()
{
    m_dlgSave.setFileName(FromUtf8(m_state.renewFileName));
    if (!m_dlgSave.execute(this)) {
        return;
    }
    SaveLinesToFile(*m_ui->renewMemo, m_dlgSave.fileName());
    OfferRenewal(this, m_dlgSave.fileName(), AreaText(*m_ui->renewMemo));
}

void MainWindow::openLink(const std::string& address)
{
    // Whether a browser took the address is deliberately not looked at.
    QDesktopServices::openUrl(QUrl(FromUtf8(address)));
}

} // namespace corvinel
