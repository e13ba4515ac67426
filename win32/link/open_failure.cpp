/*
 * Turns a Windows error code from opening a port into a failure kind and a text for the operator.
 * Codes with a known meaning share a few fixed texts; the rest carry the number and the system's
 * own description.
 */
#include "win32/link/open_failure.h"

#include "language/translation.h"
#include "line/open_texts.h"
#include "win32/link/utf16_text.h"

namespace hq5n::win32 {

namespace {

// The system's own description, in the language Windows is installed in.
std::string SystemText(DWORD error) {
    wchar_t* text = nullptr;
    // The system allocates the buffer and stores its address in `text`, hence the cast, and
    // LocalFree must release it. No arguments are passed, so inserts such as %1 have to be left as
    // they are.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // When no description is found, the pointer stays null and the length 0, which gives an empty
    // message.
    std::wstring message(text ? text : L"", length);
    LocalFree(text);
    // System messages end in a line break, which would split the sentence they are put into.
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
        message.pop_back();
    return Utf8(message);
}

} // namespace

protocol::Failure OpenFailure(const std::string& portName, DWORD error) {
    using protocol::FailureKind;
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_UNIT:
        return {FailureKind::Missing, line::NotThereText(language::Tr("串口 {1}", {portName}))};
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        // A communications device is opened exclusively: a second opener is refused access.
        return {FailureKind::InUse, line::InUseText(portName)};
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
        return {FailureKind::Invalid, line::NotSerialText(portName)};
    default:
        return {FailureKind::System,
                language::Tr("{1}:系统错误 {2}({3})", {portName, std::to_string(error), SystemText(error)})};
    }
}

} // namespace hq5n::win32
