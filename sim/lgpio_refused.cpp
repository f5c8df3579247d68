// lgpio's functions that the simulated board refuses: each answers the error that lgpio gives
// where the hardware or facility is missing, and warns once a run, naming the call.
#include "sim/lgpio_table.h"
#include "sim/lgpio_types.h"
#include "sim/sim.h"

namespace {

namespace error = hatsim::error;
using hatsim::refused_call;

// lgpio's answer where it cannot read a folder.
constexpr const char *no_folder = "/tmp";
// Used by lgSerialOpen alone; the other serial calls take a handle, so they answer bad_handle
// instead.
constexpr int serial_open_failed = -27;  // LG_SERIAL_OPEN_FAILED

}  // namespace

extern "C" {

// The 0 given to refused_call is not what the caller gets: the result is the fixed string
// no_folder, which has static storage and must not be freed.
const char *lguGetConfigDir(void) {
    refused_call("lguGetConfigDir", 0);
    return no_folder;
}
// The path is dropped, so lguGetConfigDir still answers no_folder after this call.
void lguSetConfigDir(const char *) {
    refused_call("lguSetConfigDir", 0);
}
const char *lguGetWorkDir(void) {
    refused_call("lguGetWorkDir", 0);
    return no_folder;
}
void lguSetWorkDir(const char *) {
    refused_call("lguSetWorkDir", 0);
}
// No argument is looked at, so a handle that is valid elsewhere gets the same answer as a bad one.
int lgGpioSetBannedState(int, int, int) {
    return refused_call("lgGpioSetBannedState", error::bad_handle);
}

int lgTxServo(int, int, int, int, int, int) {
    return refused_call("lgTxServo", error::bad_handle);
}
int lgTxWave(int, int, int, lgPulse_p) {
    return refused_call("lgTxWave", error::bad_handle);
}
int lgTxRoom(int, int, int) {
    return refused_call("lgTxRoom", error::bad_handle);
}
// The callback and its user pointer are not kept, so nothing here can call them later.
void lgGpioSetSamplesFunc(lgGpioAlertsFunc_t, void *) {
    refused_call("lgGpioSetSamplesFunc", 0);
}

void lgNotifyCloseOrphans(int, int) {
    refused_call("lgNotifyCloseOrphans", 0);
}
// A call that would hand out a new handle answers no_handle, where those that take one answer
// bad_handle.
int lgNotifyOpenWithSize(int) {
    return refused_call("lgNotifyOpenWithSize", error::no_handle);
}
int lgNotifyOpenInBand(int) {
    return refused_call("lgNotifyOpenInBand", error::no_handle);
}

// Neither buffer is touched, so the caller must check the result before using the receive buffer.
int lgI2cZip(int, const char *, int, char *, int) {
    return refused_call("lgI2cZip", error::bad_handle);
}

int lgSerialOpen(const char *, int, int) {
    return refused_call("lgSerialOpen", serial_open_failed);
}
int lgSerialClose(int) {
    return refused_call("lgSerialClose", error::bad_handle);
}
int lgSerialWriteByte(int, int) {
    return refused_call("lgSerialWriteByte", error::bad_handle);
}
int lgSerialReadByte(int) {
    return refused_call("lgSerialReadByte", error::bad_handle);
}
int lgSerialWrite(int, const char *, int) {
    return refused_call("lgSerialWrite", error::bad_handle);
}
int lgSerialRead(int, char *, int) {
    return refused_call("lgSerialRead", error::bad_handle);
}
// Answers an error code and not a count of 0, which would read as an open port with nothing
// waiting.
int lgSerialDataAvailable(int) {
    return refused_call("lgSerialDataAvailable", error::bad_handle);
}

}  // extern "C"
