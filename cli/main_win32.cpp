// hq5n-query: reads values out of an HQ5N flow transmitter for scripts, cron jobs and logs.

#include "cli/run.h"
#include "language/user_language.h"
#include "win32/link/utf16_text.h"

#include <string>
#include <vector>

// The arguments as the system has them, in UTF-16, whatever the console's code page.
int wmain(int argc, wchar_t** argv) {
    hq5n::language::UseUsersLanguage();
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(hq5n::win32::Utf8(argv[i]));
    return hq5n::cli::Run(arguments);
}
