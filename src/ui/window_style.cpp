#include "ui/window_style.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QHelpEvent>
#include <QLayout>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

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
        QAction *item = menu.actionAt(help.pos());
        if (!item || item->isEnabled())
            return false;
        QToolTip::showText(help.globalPos(), item->toolTip(), &menu, menu.actionGeometry(item));
        return true;
    }
};

// The stated place of every window.
constexpr QPoint stated_place(50, 50);
// A window manager's title bar and borders, known only once a window is shown: the place and size
// are chosen before.
constexpr QMargins assumed_frame(4, 30, 4, 4);
// Below this a scrolled form shows too little of itself to be worked with.
constexpr QSize least_scrolled_size(160, 100);

// The form's controls go into a scroll area that fills the window, unmoved within the form.
void scrollForm(QWidget &window, QSize stated) {
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("窗口内容"));
    for (QObject *child : window.children()) {
        auto *control = qobject_cast<QWidget *>(child);
        if (control && !control->isWindow())
            control->setParent(form);
    }
    form->setFixedSize(stated);
    auto *area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(form);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area);
}

constexpr Qt::WindowFlags window_flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

QSize roomFor(const QWidget &window) {
    return window.screen()->availableGeometry().size().shrunkBy(assumed_frame);
}

// The stated place, moved in as far as the frame would reach past the available area.
void place(QWidget &window) {
    const QRect available = window.screen()->availableGeometry();
    const QSize frame = window.size().grownBy(assumed_frame);
    window.move(std::clamp(stated_place.x(), available.left(),
                           std::max(available.left(), available.right() + 1 - frame.width())),
                std::clamp(stated_place.y(), available.top(),
                           std::max(available.top(), available.bottom() + 1 - frame.height())));
}

// The size each resizable window was last left at, by its form's name, for this run of the program.
QHash<QString, QSize> &sessionSizes() {
    static QHash<QString, QSize> sizes;
    return sizes;
}

// Keeps the window's size as the user leaves it; a maximised window keeps the size it had before.
class SessionSize : public QObject {
public:
    explicit SessionSize(QWidget &window) : QObject(&window), m_window(window) {}

    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Resize && m_window.isVisible() &&
            !(m_window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
            sessionSizes().insert(m_window.objectName(), m_window.size());
        return false;
    }

private:
    QWidget &m_window;
};

} // namespace

void applyWindowStyle(QWidget &window, bool aboveOwner) {
    window.setWindowFlags((aboveOwner ? Qt::Dialog : Qt::Window) | window_flags);
    const QSize stated = window.size();
    const QSize room = roomFor(window);
    if (stated.width() <= room.width() && stated.height() <= room.height()) {
        window.setFixedSize(stated);
    } else if (!window.layout()) {
        // Too large for the screen (a small one, or a large scale factor): as large as fits, up to
        // the stated size, its form scrolling.
        scrollForm(window, stated);
        window.setMinimumSize(least_scrolled_size.boundedTo(stated));
        window.setMaximumSize(stated);
        window.resize(stated.boundedTo(room));
    }
    place(window);
}

void applyResizableWindowStyle(QWidget &window) {
    window.setWindowFlags(Qt::Window | window_flags | Qt::WindowMaximizeButtonHint);
    const QSize room = roomFor(window);
    window.setMinimumSize(window.minimumSizeHint().boundedTo(room));
    window.resize(sessionSizes().value(window.objectName(), window.size()).boundedTo(room));
    window.installEventFilter(new SessionSize(window));
    place(window);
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
