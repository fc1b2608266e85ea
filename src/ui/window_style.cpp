#include "window_style.h"

#include <QIcon>
#include <QWidget>

void applyWindowStyle(QWidget &window) {
    window.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint);
    window.setFixedSize(window.size());
    window.move(50, 50);
}
