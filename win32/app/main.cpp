// hq5n-configurator.exe: reads measured values out of an HQ5N flow transmitter over Modbus RTU.

#include "win32/app/transmitter_dlg.h"
#include "win32/app/version_notice.h"

#include <commctrl.h>
#include <windows.h>

using namespace hq5n::win32;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int) {
    if (ShowVersionIfAsked(arguments))
        return 0;
    // The controls as the manifest asks for them, version 6 where the system has it.
    const INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    CTransmitterDlg dlg(hq5n::dialog::kReplyWait);
    dlg.DoModal();
    return 0;
}
