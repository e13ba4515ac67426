#pragma once

#include <string>

// State the protocol reads and writes, one instance each for the whole run.
extern int g_nQueryKind; // kind of the latest query: selects the request and the reply layout
extern int g_nStation;   // confirmed station number; its low 8 bits address every request

// The nine value texts, UTF-8, each bound to one box of the window.
extern std::string g_strInstantFlow;
extern std::string g_strWorkingFlow;
extern std::string g_strTotalLow;
extern std::string g_strTotalHigh;
extern std::string g_strTemperature;
extern std::string g_strPressure;
extern std::string g_strFrequency;
extern std::string g_strCurrent;
extern std::string g_strUnit;

// The text a single-value kind (every kind but QK_ALL) writes.
std::string& ValueText(int kind);

// Puts every global above and the request table back to their start values (for tests).
void ResetProtocolState();
