#include "qt/app/transmitter_app.h"

#include "dialog/window_state.h"
#include "posix/port_name.h"
#include "qt/app/app_icon.h"
#include "qt/app/dialog_font.h"
#include "qt/app/stop_signals.h"
#include "qt/app/transmitter_dlg.h"
#include "qt/app/x11_titles.h"
#include "version/version_record.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace hq5n::qt {

using namespace hq5n::protocol;
using namespace hq5n::dialog;

void CTransmitterApp::SetProperties() {
    // No display name: Qt would append it to every window title, and a window manager would cut
    // a notice's caption "提示 — HQ5N变送器modbus组态器" down to "提…".
    QApplication::setApplicationName(QString::fromUtf8(hq5n::version::kVersionRecord.internalName));
    QApplication::setApplicationVersion(QString::fromUtf8(hq5n::version::kVersionRecord.version));
    QApplication::setDesktopFileName(QStringLiteral("hq5n-configurator"));
    QApplication::setWindowIcon(AppIcon());
    // The window's face for everything, the notices too. Qt also lays out each control's text in
    // the application's font before the control takes the window's: a second face would be loaded
    // for that alone, a tenth of the start-up.
    QApplication::setFont(DialogFont());
    // What Qt draws itself (确定 on the notices, the edit boxes' 撤销, 剪切, 粘贴 …) in the window's
    // language, whatever the user's locale.
    static QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    // Owned by the application, and gone with it.
    qApp->installEventFilter(new X11Titles(qApp));
}

bool CTransmitterApp::InitInstance(const std::string& port) {
    CTransmitterDlg dlg(posix::kStandardPortDir, dialog::kReplyWait);
    const StopSignals stops;
    QObject::connect(&stops, &StopSignals::stopRequested, &dlg, [&dlg] { dlg.Stop(); });
    if (!port.empty())
        g_strPort = port;
    dlg.DoModal();
    return false;
}

} // namespace hq5n::qt
