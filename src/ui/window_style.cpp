#include "window_style.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QWidget>

namespace {
// The window icon, the buttons and their spacing in a title bar; title fonts are often bold.
constexpr int title_bar_controls = 120;
} // namespace

void applyWindowStyle(QWidget &window, bool aboveOwner) {
    window.setWindowFlags((aboveOwner ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    window.setFixedSize(window.size());
    window.move(50, 50);
}

void applyBoxStyle(QWidget &box) {
    // Without CustomizeWindowHint a platform may add its default buttons to the hints given.
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                       (box.windowFlags() & Qt::MSWindowsFixedSizeDialogHint));
}

int boxTitleWidth(const QWidget &box) {
    // A window without a title of its own shows the program's name.
    const QString title = box.windowTitle().isEmpty() ? QGuiApplication::applicationDisplayName() : box.windowTitle();
    QFont font = box.font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + title_bar_controls;
}
