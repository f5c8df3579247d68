// Every function that lgpio 0.2.2's lgpio.h declares, in the header's order, and whether the
// simulated board models it (answers as lgpio does on this board) or refuses it (answers
// lgpio's error for the missing hardware, and warns once a run, naming the call). The README's
// table of calls is printed from this list (hatsim_lgpio_table).
//
// Thread-safety: constant data; refused_call() as the board's calls (one thread at a time).
#pragma once

#include <array>
#include <string_view>

namespace hatsim {

struct LgpioFunction {
    std::string_view name;
    bool modelled;
    std::string_view note;  // what the board answers, where it is not simply lgpio's answer
};

inline constexpr std::array lgpio_functions{
    LgpioFunction{"lguGetConfigDir", false, "the host's folders: \"/tmp\", as lgpio where it cannot read one"},
    LgpioFunction{"lguSetConfigDir", false, "the host's folders"},
    LgpioFunction{"lgGpioSetBannedState", false, ""},
    LgpioFunction{"lgGpiochipOpen", true, ""},
    LgpioFunction{"lgGpiochipClose", true, ""},
    LgpioFunction{"lgGpioGetChipInfo", true, ""},
    LgpioFunction{"lgGpioGetLineInfo", true, ""},
    LgpioFunction{"lgGpioGetMode", true, ""},
    LgpioFunction{"lgGpioSetUser", true, ""},
    LgpioFunction{"lgGpioClaimInput", true, ""},
    LgpioFunction{"lgGpioClaimOutput", true, ""},
    LgpioFunction{"lgGpioClaimAlert", true, "the notification handle is not used"},
    LgpioFunction{"lgGpioFree", true, ""},
    LgpioFunction{"lgGroupClaimInput", true, ""},
    LgpioFunction{"lgGroupClaimOutput", true, ""},
    LgpioFunction{"lgGroupFree", true, ""},
    LgpioFunction{"lgGpioRead", true, ""},
    LgpioFunction{"lgGpioWrite", true, ""},
    LgpioFunction{"lgGroupRead", true, ""},
    LgpioFunction{"lgGroupWrite", true, ""},
    LgpioFunction{"lgTxPulse", true, ""},
    LgpioFunction{"lgTxPwm", true, ""},
    LgpioFunction{"lgTxServo", false, ""},
    LgpioFunction{"lgTxWave", false, ""},
    LgpioFunction{"lgTxBusy", true, ""},
    LgpioFunction{"lgTxRoom", false, ""},
    LgpioFunction{"lgGpioSetDebounce", true, ""},
    LgpioFunction{"lgGpioSetWatchdog", true, ""},
    LgpioFunction{"lgGpioSetAlertsFunc", true, ""},
    LgpioFunction{"lgGpioSetSamplesFunc", false, ""},
    LgpioFunction{"lgNotifyCloseOrphans", false, ""},
    LgpioFunction{"lgNotifyOpenWithSize", false, ""},
    LgpioFunction{"lgNotifyOpenInBand", false, ""},
    LgpioFunction{"lgNotifyOpen", true, "a pipe .lgd-nfyN in the working folder, as lgpio makes it"},
    LgpioFunction{"lgNotifyResume", true, ""},
    LgpioFunction{"lgNotifyPause", true, ""},
    LgpioFunction{"lgNotifyClose", true, ""},
    LgpioFunction{"lgI2cOpen", true, "bus 1, with no device on it"},
    LgpioFunction{"lgI2cClose", true, ""},
    LgpioFunction{"lgI2cWriteQuick", true, "no device: LG_I2C_WRITE_FAILED"},
    LgpioFunction{"lgI2cWriteByte", true, "no device: LG_I2C_WRITE_FAILED"},
    LgpioFunction{"lgI2cReadByte", true, "no device: LG_I2C_READ_FAILED"},
    LgpioFunction{"lgI2cWriteByteData", true, "no device: LG_I2C_WRITE_FAILED"},
    LgpioFunction{"lgI2cWriteWordData", true, "no device: LG_I2C_WRITE_FAILED"},
    LgpioFunction{"lgI2cReadByteData", true, "no device: LG_I2C_READ_FAILED"},
    LgpioFunction{"lgI2cReadWordData", true, "no device: LG_I2C_READ_FAILED"},
    LgpioFunction{"lgI2cProcessCall", true, "no device: LG_I2C_WRITE_FAILED"},
    LgpioFunction{"lgI2cWriteBlockData", true, "no device: LG_I2C_WRITE_FAILED"},
    LgpioFunction{"lgI2cReadBlockData", true, "no device: LG_I2C_READ_FAILED"},
    LgpioFunction{"lgI2cBlockProcessCall", true, "no device: LG_I2C_WRITE_FAILED"},
    LgpioFunction{"lgI2cReadI2CBlockData", true, "no device: LG_I2C_READ_FAILED"},
    LgpioFunction{"lgI2cWriteI2CBlockData", true, "no device: LG_I2C_WRITE_FAILED"},
    LgpioFunction{"lgI2cReadDevice", true, "no device: LG_I2C_READ_FAILED"},
    LgpioFunction{"lgI2cWriteDevice", true, "no device: LG_I2C_WRITE_FAILED"},
    LgpioFunction{"lgI2cSegments", true, "no device: LG_BAD_I2C_SEG"},
    LgpioFunction{"lgI2cZip", false, ""},
    LgpioFunction{"lgSerialOpen", false, "no serial device: LG_SERIAL_OPEN_FAILED"},
    LgpioFunction{"lgSerialClose", false, ""},
    LgpioFunction{"lgSerialWriteByte", false, ""},
    LgpioFunction{"lgSerialReadByte", false, ""},
    LgpioFunction{"lgSerialWrite", false, ""},
    LgpioFunction{"lgSerialRead", false, ""},
    LgpioFunction{"lgSerialDataAvailable", false, ""},
    LgpioFunction{"lgSpiOpen", true, ""},
    LgpioFunction{"lgSpiClose", true, ""},
    LgpioFunction{"lgSpiRead", true, "the panel is write-only: zeros"},
    LgpioFunction{"lgSpiWrite", true, ""},
    LgpioFunction{"lgSpiXfer", true, "the panel is write-only: zeros come back"},
    LgpioFunction{"lgThreadStart", true, "a thread of the program, as lgpio starts it"},
    LgpioFunction{"lgThreadStop", true, ""},
    LgpioFunction{"lguTimestamp", true, "the board's clock"},
    LgpioFunction{"lguTime", true, "the board's clock"},
    LgpioFunction{"lguSleep", true, ""},
    LgpioFunction{"lguSbcName", true, "the host's name"},
    LgpioFunction{"lguVersion", true, ""},
    LgpioFunction{"lguGetInternal", true, ""},
    LgpioFunction{"lguSetInternal", true, ""},
    LgpioFunction{"lguErrorText", true, ""},
    LgpioFunction{"lguSetWorkDir", false, "the host's folders"},
    LgpioFunction{"lguGetWorkDir", false, "the host's folders: \"/tmp\", as lgpio where it cannot read one"},
};

// The entry of `name`, or null.
const LgpioFunction *find_lgpio_function(std::string_view name);

// A refused call: enters the board (configuring it, as any call does) and, the first time in
// the run, adds the protocol warning "NAME: not modelled by the simulated board". Returns
// `result`.
int refused_call(std::string_view name, int result);
// Whether this is the first refusal of `name` in the run (then it warns).
bool first_refusal(std::string_view name);
// Forgets which refused calls have warned (the board powered up afresh).
void reset_refused_calls();

}  // namespace hatsim
