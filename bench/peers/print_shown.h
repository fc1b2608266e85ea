#pragma once
// After the window is shown and the event loop has turned once: print the monotonic time (read
// by the start-up benchmark) and quit.

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <ctime>

inline void printShownAndQuit() {
    QTimer::singleShot(0, [] {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("shown %lld.%09ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec);
        std::fflush(stdout);
        QCoreApplication::quit();
    });
}
