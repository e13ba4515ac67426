// hq5n-query: reads values out of an HQ5N flow transmitter for scripts, cron jobs and logs.

#include "cli/run.h"
#include "language/user_language.h"

int main(int argc, char** argv) {
    hq5n::language::UseUsersLanguage();
    return hq5n::cli::Run({argv + 1, argv + argc});
}
