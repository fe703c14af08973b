// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_UI_MAINWINDOW_H
#define CORVINEL_UI_MAINWINDOW_H

#include "core/Certificate.h"
#include "core/ConversionState.h"
#include "core/Fetch.h"
#include "core/LocalDateTime.h"
#include "core/RegionalSettings.h"
#include "core/Services.h"
#include "core/Settings.h"
#include "ui/FileDialog.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>

namespace Ui {
class MainWindow;
}

namespace corvinel {

// The program's one window: the controls, the conversion state and the
// handlers that run the steps. Handlers catch nothing; each runs through
// RunGuarded, so a failure ends it and reaches the error prompt.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    // The services are the program's choice (app/main.cpp) or a test's.
    MainWindow(const Settings& settings, Services services, QWidget* parent = nullptr);
    ~MainWindow() override;

    const ConversionState& state() const { return m_state; }
    const FileDialog& dlgSave() const { return m_dlgSave; }
    const FileDialog& dlgOpen() const { return m_dlgOpen; }

protected:
    void changeEvent(QEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void btnGetProviderDataClick();
    void btnGetCACertDataClick();
    void btnGetCapDataClick();
    void btnGetCertDataClick();
    void btnGenerateClick();
    void cmbGatewayChange();
    void cmbPortChange();
    void cmbProtoChange();
    void cmbOSChange();
    void btnDownloadClick();
    void btnLoadProfileClick();
    void btnRenewCertClick();
    void btnSaveProfileClick();
    // The About page: the picture reveals the Renew page; each link opens
    // the address its setting holds.
    void revealRenewPage();
    void openLink(const std::string& address);

    void setUpLook();
    void connectHandlers();
    void bringToFront(QWidget* page);
    void showCertificateValidity(const std::optional<CertificateFacts>& facts);

    std::unique_ptr<Ui::MainWindow> m_ui;
    Settings m_settings;
    LocalClock m_clock;
    FetchFunction m_fetch;
    CertificateChecks m_certificateChecks;
    RegionalSettings m_regional;
    ConversionState m_state;
    FileDialog m_dlgSave{FileDialog::Kind::Save};
    FileDialog m_dlgOpen{FileDialog::Kind::Open};
};

} // namespace corvinel

#endif
