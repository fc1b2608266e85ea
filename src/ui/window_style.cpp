#include "window_style.h"

#include <QWidget>

void applyWindowStyle(QWidget &window) {
    window.setWindowFlags((window.parentWidget() ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint);
    window.setFixedSize(window.size());
    window.move(50, 50);
}

void applyBoxStyle(QWidget &box) {
    // Without CustomizeWindowHint a platform may add its default buttons to the hints given.
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                       (box.windowFlags() & Qt::MSWindowsFixedSizeDialogHint));
}
