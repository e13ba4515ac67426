// hq5n-query: reads values out of an HQ5N flow transmitter for scripts, cron jobs and logs.

#include "cli/run.h"

int main(int argc, char** argv) { return hq5n::cli::Run({argv + 1, argv + argc}); }
