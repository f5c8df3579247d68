// The lgpio functions that lcdhat::Board (lcdhat/board.cpp), the only code that calls lgpio,
// uses, with lgpio's own signatures.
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

// Lengths of lgChipInfo_t's texts (lgpio.h's LG_GPIO_NAME_LEN and LG_GPIO_LABEL_LEN).
#define LG_GPIO_NAME_LEN 32
#define LG_GPIO_LABEL_LEN 32

// What lgGpioGetChipInfo tells of a gpiochip, laid out as lgpio's own record.
typedef struct lgChipInfo_s {
    uint32_t lines;
    char name[LG_GPIO_NAME_LEN];    // the kernel's name, "gpiochip0"
    char label[LG_GPIO_LABEL_LEN];  // the controller's label, "pinctrl-rp1"
} lgChipInfo_t, *lgChipInfo_p;

int lgGpiochipOpen(int gpioDev);
int lgGpiochipClose(int handle);
int lgGpioGetChipInfo(int handle, lgChipInfo_p chipInfo);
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
const char *lguErrorText(int error);

}  // extern "C"

// Line flag of lgGpioClaimInput: enable the line's pull-up resistor.
#define LG_SET_PULL_UP 32

// lgGpiochipOpen's error where the chip's device cannot be opened.
#define LG_CANNOT_OPEN_CHIP -78

#endif
