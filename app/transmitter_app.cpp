/*
 * Names the application to Qt and runs its one dialog from start to close.
 */
#include "app/transmitter_app.h"

#include "app/app_icon.h"
#include "app/transmitter_dlg.h"
#include "app/version_record.h"
#include "link/link_state.h"

#include <QApplication>

void CTransmitterApp::SetProperties() {
    QApplication::setApplicationName(QString::fromUtf8(kVersionRecord.internalName));
    QApplication::setApplicationDisplayName(QString::fromUtf8(kVersionRecord.description));
    QApplication::setApplicationVersion(QString::fromUtf8(kVersionRecord.version));
    QApplication::setDesktopFileName(QStringLiteral("hq5n-configurator"));
    QApplication::setWindowIcon(AppIcon());
}

bool CTransmitterApp::InitInstance(const std::string& port) {
    CTransmitterDlg dlg;
    // The dialog's constructor sets g_strPort to COM1, so another port must be stored after it and
    // before DoModal, which opens the port.
    if (!port.empty())
        g_strPort = port;
    dlg.DoModal();
    return false;
}
