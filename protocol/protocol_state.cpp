/*
 * Holds the protocol's global state and gives access to the value texts by kind, which is how the
 * reset clears them.
 */
#include "protocol/protocol_state.h"

#include "protocol/request_table.h"

#include <array>

int g_nQueryKind = 0;
int g_nStation = 0;

std::string g_strInstantFlow;
std::string g_strWorkingFlow;
std::string g_strTotalLow;
std::string g_strTotalHigh;
std::string g_strTemperature;
std::string g_strPressure;
std::string g_strFrequency;
std::string g_strCurrent;
std::string g_strUnit;

std::string& ValueText(int kind) {
    // Indexed by kind, so the order must follow the kinds: entry 4 is the temperature.
    static const std::array<std::string*, QK_ALL> texts = {
        &g_strInstantFlow, &g_strWorkingFlow, &g_strTotalLow, &g_strTotalHigh, &g_strTemperature,
        &g_strPressure,    &g_strFrequency,   &g_strCurrent,  &g_strUnit,
    };
    return *texts[static_cast<std::size_t>(kind)];
}

void ResetProtocolState() {
    g_nQueryKind = 0;
    g_nStation = 0;
    for (int kind = 0; kind < QK_ALL; ++kind)
        ValueText(kind).clear();
    // Clears the station and the two CRC bytes; bytes 1 to 5, the request itself, stay as they
    // are.
    for (RequestFrame& frame : g_RequestTable)
        frame[0] = frame[6] = frame[7] = 0;
}
