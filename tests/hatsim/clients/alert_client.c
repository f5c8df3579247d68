/* A C program written against lgpio alone: it names its lines, waits on K1's edges with an
   alert callback, reads the line's information and times itself with lguTime. Its output is
   what lgpio 0.2.2 would give on the board under the key script keys.txt. */
#include <lgpio.h>
#include <stdio.h>

enum { K1 = 17 };

static void on_edge(int count, lgGpioAlert_p alerts, void *userdata) {
    int *seen = userdata;
    for (int i = 0; i < count; ++i) {
        printf("edge gpio=%d level=%d at=%.6f\n", alerts[i].report.gpio, alerts[i].report.level,
               (double)alerts[i].report.timestamp / 1e9);
        ++*seen;
    }
    fflush(stdout);
}

int main(void) {
    int seen = 0;
    const int chip = lgGpiochipOpen(0);
    printf("open %d user %d\n", chip, lgGpioSetUser(chip, "client"));
    /* (each call in a statement of its own: C leaves the order of arguments open) */
    printf("alerts %d\n", lgGpioSetAlertsFunc(chip, K1, on_edge, &seen));
    printf("claim %d\n", lgGpioClaimAlert(chip, LG_SET_PULL_UP, LG_BOTH_EDGES, K1, -1));
    lgLineInfo_t info;
    printf("info %d\n", lgGpioGetLineInfo(chip, K1, &info));
    printf("line %u %s user=%s flags=0x%x\n", info.offset, info.name, info.user, info.lFlags);
    const double start = lguTime();
    lguSleep(1.0);
    printf("slept %.3f s, %d edges\n", lguTime() - start, seen);
    printf("mode 0x%x\n", lgGpioGetMode(chip, K1));
    const int freed = lgGpioFree(chip, K1);
    printf("free %d again %d\n", freed, lgGpioFree(chip, K1));
    printf("serial %d: %s\n", lgSerialOpen("/dev/ttyS0", 9600, 0), lguErrorText(-27));
    printf("close %d\n", lgGpiochipClose(chip));
    return 0;
}
