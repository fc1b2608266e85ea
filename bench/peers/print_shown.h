#pragma once
// After the window is shown and the event loop has turned once: print the monotonic time and the
// process's CPU time so far, every thread's (read by the start-up benchmark), and quit.

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <ctime>

inline void printShownAndQuit() {
    QTimer::singleShot(0, [] {
        timespec now, cpu;
        clock_gettime(CLOCK_MONOTONIC, &now);
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        std::printf("shown %lld.%09ld %lld.%09ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec,
                    static_cast<long long>(cpu.tv_sec), cpu.tv_nsec);
        std::fflush(stdout);
        QCoreApplication::quit();
    });
}
