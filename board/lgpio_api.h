// The lgpio functions that the board access layer uses, with lgpio's own signatures.
//
// Where the real lgpio is installed its header is used, so the compiler checks every call
// against the library that is linked. Elsewhere the same functions are declared here and the
// simulated board (sim/) provides them.
#pragma once

#if __has_include(<lgpio.h>) && !defined(LCDHAT_FORCE_SIM)
#include <lgpio.h>
#else

#include <cstdint>

extern "C" {

int lgGpiochipOpen(int gpioDev);
int lgGpioClaimInput(int handle, int lFlags, int gpio);
int lgGpioClaimOutput(int handle, int lFlags, int gpio, int level);
int lgGpioRead(int handle, int gpio);
int lgGroupClaimInput(int handle, int lFlags, int count, const int *gpios);
int lgGroupRead(int handle, int gpio, uint64_t *groupBits);
int lgGpioWrite(int handle, int gpio, int level);
int lgTxPwm(int handle, int gpio, float pwmFrequency, float pwmDutyCycle, int pwmOffset,
            int pwmCycles);
int lgSpiOpen(int spiDev, int spiChan, int spiBaud, int spiFlags);
int lgSpiWrite(int handle, const char *txBuf, int count);
int lgI2cOpen(int i2cDev, int i2cAddr, int i2cFlags);
void lguSleep(double sleepSecs);
uint64_t lguTimestamp(void);

}  // extern "C"

// Line flag of lgGpioClaimInput: enable the line's pull-up resistor.
#define LG_SET_PULL_UP 32

#endif
