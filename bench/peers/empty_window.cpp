// The start-up peer: a minimal Qt program that shows one empty window, then quits and prints the
// monotonic time at which the window stood.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.show();
    QTimer::singleShot(0, [] {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("shown %lld.%09ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec);
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return QApplication::exec();
}
