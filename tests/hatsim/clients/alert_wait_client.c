/* A C program written against lgpio alone that waits for a key with a semaphore, which its
   alert callback posts, and keeps time with the C library's clock. Its output is what it gives
   under hatsim on the simulated clock with the key script keys.txt: nothing but the callback ends
   the wait, and the callback runs as the board's time passes. */
#include <errno.h>
#include <lgpio.h>
#include <semaphore.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

enum { K1 = 17 };

static sem_t pressed;

static void on_edge(int count, lgGpioAlert_p alerts, void *userdata) {
    (void)userdata;
    for (int i = 0; i < count; ++i) {
        if (alerts[i].report.level == 0) {
            sem_post(&pressed);
        }
    }
}

static double seconds(clockid_t clock) {
    struct timespec ts;
    clock_gettime(clock, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

int main(void) {
    sem_init(&pressed, 0, 0);
    const int chip = lgGpiochipOpen(0);
    printf("alerts %d\n", lgGpioSetAlertsFunc(chip, K1, on_edge, NULL));
    printf("claim %d\n", lgGpioClaimAlert(chip, LG_SET_PULL_UP, LG_BOTH_EDGES, K1, -1));
    /* K1 comes at 0.40 s on the board: within the second asked for. */
    const double start = seconds(CLOCK_MONOTONIC);
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 1;
    const int waited = sem_timedwait(&pressed, &until) == 0 ? 0 : errno;
    printf("sem_timedwait: %s\n", strerror(waited));
    printf("waited %.3f s\n", seconds(CLOCK_MONOTONIC) - start);
    printf("close %d\n", lgGpiochipClose(chip));
    sem_destroy(&pressed);
    return 0;
}
