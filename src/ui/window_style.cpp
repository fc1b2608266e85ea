#include "window_style.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QToolTip>
#include <QWidget>

namespace {
// The window icon, the buttons and their spacing in a title bar; title fonts are often bold.
constexpr int title_bar_controls = 120;
// Under the pointer a disabled item gives its tool tip: why it cannot be chosen now. QMenu's own
// tool tips would give every other item's text again.
class DisabledItemReasons : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::ToolTip)
            return false;
        auto &menu = static_cast<QMenu &>(*watched);
        const auto &help = static_cast<const QHelpEvent &>(*event);
        const QAction *item = menu.actionAt(help.pos());
        if (item && !item->isEnabled())
            QToolTip::showText(help.globalPos(), item->toolTip(), &menu,
                               menu.actionGeometry(const_cast<QAction *>(item)));
        else
            QToolTip::hideText();
        return true;
    }
};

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

void showShortcutsAndReasons(QMenu &menu) {
    for (QAction *item : menu.actions())
        item->setShortcutVisibleInContextMenu(true);
    menu.installEventFilter(new DisabledItemReasons(&menu));
}
