#include "line/record_folder.h"

#include <windows.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace hq5n::line {

namespace {

std::optional<std::filesystem::path> Made(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder, error))
        return std::nullopt;
    return folder;
}

} // namespace

std::optional<std::filesystem::path> RecordFolder() {
    // The machine's program data folder, where every user may add files and read everyone's: so
    // that every program that can open a port finds the records about it, a service and a desktop,
    // one user's window and another's reader, as the serial locks' folder gives them on Linux.
    if (const wchar_t* shared = _wgetenv(L"ProgramData"); shared && *shared)
        if (auto folder = Made(std::filesystem::path(shared) / L"hq5n"))
            return folder;
    // Without it, the user's own temporary folder (under the profile, closed to other users).
    std::error_code error;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    return error ? std::nullopt : Made(temporary / "hq5n");
}

// The user's name, each character that is not a plain letter or digit as its code: a Chinese name
// gives a file name of its own too, and no two users share one.
std::string RecordOwner() {
    std::array<wchar_t, 257> name{};
    DWORD length = static_cast<DWORD>(name.size());
    if (!GetUserNameW(name.data(), &length) || length <= 1)
        return "own";
    std::string owner;
    for (DWORD i = 0; i + 1 < length; ++i) {
        const wchar_t c = name[i];
        if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9')) {
            owner += static_cast<char>(c);
        } else {
            std::array<char, 8> code{};
            std::snprintf(code.data(), code.size(), "u%04X", static_cast<unsigned>(c));
            owner += code.data();
        }
    }
    return owner;
}

} // namespace hq5n::line
