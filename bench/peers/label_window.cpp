// A second start-up reference: one window holding one label of Chinese text, so the cost of
// bringing up the fonts shows apart from the client's own.
#include "print_shown.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("账号"));
    window.show();
    printShownAndQuit();
    return QApplication::exec();
}
