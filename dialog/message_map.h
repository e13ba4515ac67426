#pragma once

#include "dialog/control_ids.h"
#include "dialog/transmitter_behaviour.h"

#include <array>

namespace hq5n::dialog {

// A button and the handler its click runs.
struct Command {
    int id; // IDC_ identifier
    void (TransmitterBehaviour::*handler)();
};

// The window's commands, in the order of its message map; timer 1 comes after IDC_EXIT.
inline constexpr auto kMessageMap = std::to_array<Command>({
    {IDC_EXIT, &TransmitterBehaviour::OnExit},
    {IDC_UPDATE_PARAMS, &TransmitterBehaviour::OnUpdateParams},
    {IDC_QUERY_INSTANT_FLOW, &TransmitterBehaviour::OnInstantFlow},
    {IDC_QUERY_WORKING_FLOW, &TransmitterBehaviour::OnWorkingFlow},
    {IDC_QUERY_TOTAL_LOW, &TransmitterBehaviour::OnTotalLow},
    {IDC_QUERY_TOTAL_HIGH, &TransmitterBehaviour::OnTotalHigh},
    {IDC_QUERY_UNIT, &TransmitterBehaviour::OnUnit},
    {IDC_QUERY_TEMPERATURE, &TransmitterBehaviour::OnTemperature},
    {IDC_QUERY_CURRENT, &TransmitterBehaviour::OnCurrent},
    {IDC_QUERY_FREQUENCY, &TransmitterBehaviour::OnFrequency},
    {IDC_QUERY_PRESSURE, &TransmitterBehaviour::OnPressure},
    {IDC_QUERY_ALL, &TransmitterBehaviour::OnAllValues},
    {IDC_CONFIRM_ADDRESS, &TransmitterBehaviour::OnConfirmAddress},
});

} // namespace hq5n::dialog
