/*
 * Lists the serial ports by walking the values of a registry key, keeping the non-empty strings.
 * Where the key can't be opened, the list is empty.
 */
#include "win32/link/port_list.h"

#include "win32/link/utf16_text.h"

#include <windows.h>

namespace hq5n::win32 {

std::vector<std::string> PresentSerialPorts() {
    std::vector<std::string> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return ports;
    // Each value names a driver's device; its data is the port's name.
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        wchar_t port[64];
        // Each call overwrites both sizes with what it returned, so they are set afresh for each
        // value; the name's counts characters, the data's bytes.
        DWORD nameLength = ARRAYSIZE(name);
        DWORD portBytes = sizeof port;
        DWORD type = 0;
        const LONG result = RegEnumValueW(key, index, name, &nameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(port), &portBytes);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue;
        // Registry data may or may not include its terminating null: "COM3" stored with one is 10
        // bytes, 5 characters, cut to 4.
        std::wstring text(port, portBytes / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0')
            text.pop_back();
        if (!text.empty())
            ports.push_back(Utf8(text));
    }
    RegCloseKey(key);
    return ports;
}

} // namespace hq5n::win32
