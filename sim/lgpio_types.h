// lgpio 0.2.2's records, callbacks, constants and functions beyond those that the board access
// layer declares (board/lgpio_api.h), laid out as lgpio.h has them: what the simulated board
// needs to define every function of lgpio. Where the real lgpio.h is included, it is used.
//
// Thread-safety: declarations only.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "board/lgpio_api.h"

#ifndef LGPIO_VERSION
#define LGPIO_VERSION 0x00020200

#define LG_GPIO_USER_LEN 32

// Each flag is a single bit of a line's lFlags word, so they combine by OR: an output (2) with a
// pull-up (32) reads 34.
#define LG_GPIO_IS_KERNEL 1
#define LG_GPIO_IS_OUTPUT 2
#define LG_GPIO_IS_ACTIVE_LOW 4
#define LG_GPIO_IS_OPEN_DRAIN 8
#define LG_GPIO_IS_OPEN_SOURCE 16
#define LG_GPIO_IS_PULL_UP 32
#define LG_GPIO_IS_PULL_DOWN 64
#define LG_GPIO_IS_PULL_NONE 128
#define LG_GPIO_IS_INPUT 65536
#define LG_GPIO_IS_RISING_EDGE 131072
#define LG_GPIO_IS_FALLING_EDGE 262144

// Edges combine as bits, 1 | 2 = 3. LG_TIMEOUT has the same value as LG_FALLING_EDGE but belongs
// elsewhere: it is a report's level, beside 0 and 1, when a watchdog expires.
#define LG_RISING_EDGE 1
#define LG_FALLING_EDGE 2
#define LG_BOTH_EDGES 3
#define LG_TIMEOUT 2
// Values for the kind argument of lgTxBusy and lgTxRoom.
#define LG_TX_PWM 0
#define LG_TX_WAVE 1

extern "C" {

// The members take 12 bytes, but where a uint64_t is aligned to 8 the record is padded to 16. Code
// that steps through reports must use sizeof, not the sum of the members.
typedef struct {
    uint64_t timestamp;
    uint8_t chip;
    uint8_t gpio;
    uint8_t level;
    uint8_t flags;
} lgGpioReport_t;

typedef struct lgGpioAlert_s {
    lgGpioReport_t report;
    int nfyHandle;
} lgGpioAlert_t, *lgGpioAlert_p;

// Both texts are arrays inside the record, so the caller's one lgLineInfo_t holds the whole answer
// and nothing has to be freed. Changing either length would move the layout that compiled programs
// expect.
typedef struct lgLineInfo_s {
    uint32_t offset;
    uint32_t lFlags;
    char name[LG_GPIO_NAME_LEN];
    char user[LG_GPIO_USER_LEN];
} lgLineInfo_t, *lgLineInfo_p;

// Bit n stands for the group's n-th line, and mask chooses which lines change: bits 0b01 with mask
// 0b11 sets the first line, clears the second and leaves the others alone.
typedef struct lgPulse_s {
    uint64_t bits;
    uint64_t mask;
    int64_t delay;
} lgPulse_t, *lgPulse_p;

// Only the pointer is held here, so buf must outlive the call. A 16-bit len limits one segment to
// 65535 bytes.
typedef struct {
    uint16_t addr;
    uint16_t flags;
    uint16_t len;
    uint8_t *buf;
} lgI2cMsg_t;

typedef void (*lgGpioAlertsFunc_t)(int num_alerts, lgGpioAlert_p alerts, void *userdata);
// A function type, unlike lgGpioAlertsFunc_t, which is a pointer type. As a parameter of
// lgThreadStart it becomes a pointer by itself.
typedef void *(lgThreadFunc_t)(void *);

// C symbols carry no parameter types, so a signature that strayed from lgpio.h would still link
// with a program and misread its arguments.
const char *lguGetConfigDir(void);
void lguSetConfigDir(const char *dirPath);
int lgGpioSetBannedState(int handle, int gpio, int banned);
int lgGpioGetLineInfo(int handle, int gpio, lgLineInfo_p lineInfo);
int lgGpioGetMode(int handle, int gpio);
int lgGpioSetUser(int handle, const char *gpiouser);
int lgGpioClaimAlert(int handle, int lFlags, int eFlags, int gpio, int nfyHandle);
int lgGpioFree(int handle, int gpio);
int lgGroupClaimOutput(int handle, int lFlags, int count, const int *gpios, const int *levels);
int lgGroupFree(int handle, int gpio);
int lgGroupWrite(int handle, int gpio, uint64_t groupBits, uint64_t groupMask);
int lgTxPulse(int handle, int gpio, int pulseOn, int pulseOff, int pulseOffset, int pulseCycles);
int lgTxServo(int handle, int gpio, int pulseWidth, int servoFrequency, int servoOffset,
              int servoCycles);
int lgTxWave(int handle, int gpio, int count, lgPulse_p pulses);
int lgTxBusy(int handle, int gpio, int kind);
int lgTxRoom(int handle, int gpio, int kind);
int lgGpioSetDebounce(int handle, int gpio, int debounce_us);
int lgGpioSetWatchdog(int handle, int gpio, int watchdog_us);
int lgGpioSetAlertsFunc(int handle, int gpio, lgGpioAlertsFunc_t cbf, void *userdata);
// Nothing is returned, so a refusal can reach the user only as a warning, not as an error code.
void lgGpioSetSamplesFunc(lgGpioAlertsFunc_t cbf, void *userdata);
void lgNotifyCloseOrphans(int slot, int fd);
int lgNotifyOpenWithSize(int pipeSize);
int lgNotifyOpenInBand(int fd);
int lgNotifyOpen(void);
int lgNotifyResume(int handle);
int lgNotifyPause(int handle);
int lgNotifyClose(int handle);
int lgI2cClose(int handle);
int lgI2cWriteQuick(int handle, int bitVal);
int lgI2cWriteByte(int handle, int byteVal);
int lgI2cReadByte(int handle);
int lgI2cWriteByteData(int handle, int i2cReg, int byteVal);
int lgI2cWriteWordData(int handle, int i2cReg, int wordVal);
int lgI2cReadByteData(int handle, int i2cReg);
int lgI2cReadWordData(int handle, int i2cReg);
int lgI2cProcessCall(int handle, int i2cReg, int wordVal);
int lgI2cWriteBlockData(int handle, int i2cReg, const char *txBuf, int count);
// No count is passed: the caller must leave room for the longest SMBus block, 32 bytes.
int lgI2cReadBlockData(int handle, int i2cReg, char *rxBuf);
int lgI2cBlockProcessCall(int handle, int i2cReg, char *ioBuf, int count);
int lgI2cReadI2CBlockData(int handle, int i2cReg, char *rxBuf, int count);
int lgI2cWriteI2CBlockData(int handle, int i2cReg, const char *txBuf, int count);
int lgI2cReadDevice(int handle, char *rxBuf, int count);
int lgI2cWriteDevice(int handle, const char *txBuf, int count);
int lgI2cSegments(int handle, lgI2cMsg_t *segs, int count);
int lgI2cZip(int handle, const char *txBuf, int txCount, char *rxBuf, int rxCount);
int lgSerialOpen(const char *serDev, int serBaud, int serFlags);
int lgSerialClose(int handle);
int lgSerialWriteByte(int handle, int byteVal);
int lgSerialReadByte(int handle);
int lgSerialWrite(int handle, const char *txBuf, int count);
int lgSerialRead(int handle, char *rxBuf, int count);
int lgSerialDataAvailable(int handle);
int lgSpiClose(int handle);
int lgSpiRead(int handle, char *rxBuf, int count);
int lgSpiXfer(int handle, const char *txBuf, char *rxBuf, int count);
pthread_t *lgThreadStart(lgThreadFunc_t f, void *userdata);
void lgThreadStop(pthread_t *pth);
double lguTime(void);
int lguSbcName(char *rxBuf, int count);
int lguVersion(void);
int lguGetInternal(int cfgId, uint64_t *cfgVal);
int lguSetInternal(int cfgId, uint64_t cfgVal);
void lguSetWorkDir(const char *dirPath);
const char *lguGetWorkDir(void);

}  // extern "C"
#endif
