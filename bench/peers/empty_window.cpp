// The start-up peer: a minimal Qt program that shows one empty window.
#include "print_shown.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.show();
    printShownAndQuit();
    return QApplication::exec();
}
