#include "ui/find_bar.h"

#include "ui/tree_list_view.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>

#include <QTreeWidget>
#include <algorithm>

namespace {
constexpr int bar_height = 26;

// The picture Qt's own clear button ends with wherever the icon theme has no "edit-clear" (no
// theme on Windows or offscreen, hicolor alone under a bare X server). The button would ask the
// theme first, a search of every icon folder that took about 18 ms of the start on X, for a bar
// that starts hidden.
QIcon clearPicture(const QStyle &style) {
    const QString picture = QStringLiteral(":/qt-project.org/styles/commonstyle/images/cleartext-16.png");
    return QFile::exists(picture) ? QIcon(picture) : style.standardIcon(QStyle::SP_LineEditClearButton);
}
} // namespace

FindBar::FindBar(QTreeWidget &tree, TreeListView &rows, const QStringList &types)
    : QWidget(tree.parentWidget()), m_tree(tree), m_rows(rows) {
    setObjectName(QStringLiteral("查找栏_") + tree.objectName());
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(6);

    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("编辑框_查找"));
    QAction *clear = m_text->addAction(clearPicture(*style()), QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("动作_清空查找"));
    clear->setVisible(false);
    connect(clear, &QAction::triggered, m_text, &QLineEdit::clear);
    connect(m_text, &QLineEdit::textChanged, clear,
            [clear](const QString &text) { clear->setVisible(!text.isEmpty()); });
    layout->addWidget(m_text, 1);
    if (!types.isEmpty()) {
        m_type = new QComboBox(this);
        m_type->setObjectName(QStringLiteral("组合框_查找类型"));
        m_type->addItem(QStringLiteral("全部类型"));
        m_type->addItems(types);
        layout->addWidget(m_type);
        connect(m_type, &QComboBox::currentIndexChanged, this, &FindBar::apply);
    }
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("标签_查找计数"));
    layout->addWidget(m_count);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("按钮_关闭查找"));
    m_close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    m_close->setAutoRaise(true);
    m_close->setToolTip(QStringLiteral("关闭"));
    layout->addWidget(m_close);

    connect(m_text, &QLineEdit::textChanged, this, &FindBar::apply);
    connect(m_close, &QToolButton::clicked, this, &FindBar::close);
    auto *find = new QShortcut(QKeySequence::Find, tree.window());
    connect(find, &QShortcut::activated, this, &FindBar::open);
    // Escape anywhere in the window closes the open bar, after a click into the list too.
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), tree.window());
    m_escape->setEnabled(false);
    connect(m_escape, &QShortcut::activated, this, &FindBar::close);
    // In the text box Escape closes the bar even where the window's shortcut cannot fire: a window
    // that is not (yet) the active one again after a menu or a box took its shortcuts.
    m_text->installEventFilter(this);
    m_rows.setShownChanged([this] { showCount(); });
    hide();
}

void FindBar::open() {
    if (isHidden()) {
        const QRect list = m_tree.geometry();
        m_tree.setGeometry(list.adjusted(0, 0, 0, -bar_height));
        setGeometry(list.x(), list.bottom() + 1 - bar_height, list.width(), bar_height);
        show();
        m_escape->setEnabled(true);
        m_rows.prepareFind();
        apply();
    }
    m_text->setFocus(Qt::ShortcutFocusReason);
    m_text->selectAll();
}

bool FindBar::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_text && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FindBar::close() {
    if (isHidden())
        return;
    hide();
    m_escape->setEnabled(false);
    m_tree.setGeometry(m_tree.geometry().adjusted(0, 0, 0, bar_height));
    {
        const QSignalBlocker text(m_text);
        m_text->clear();
        if (m_type) {
            const QSignalBlocker type(m_type);
            m_type->setCurrentIndex(0);
        }
    }
    m_rows.setFilter({});
    m_tree.setFocus(Qt::OtherFocusReason);
}

void FindBar::apply() {
    m_rows.setFilter(m_text->text(), m_type && m_type->currentIndex() > 0 ? m_type->currentText() : QString());
}

void FindBar::showCount() {
    const auto count = [](const QString &shown, const QString &all) {
        return QStringLiteral("显示 %1 / %2 条").arg(shown, all);
    };
    // The count has the room of its widest text for these rows, so the field and the type box
    // stand still as it changes (digits need not be equally wide; the ink may pass the advance by a
    // pixel either side).
    const QString all = QString::number(m_rows.allRowCount());
    const QFontMetrics metrics = m_count->fontMetrics();
    int digit = 0;
    for (char c = '0'; c <= '9'; ++c)
        digit = std::max(digit, metrics.horizontalAdvance(QLatin1Char(c)));
    const int width = metrics.horizontalAdvance(count({}, {})) + 2 * static_cast<int>(all.size()) * digit;
    m_count->setFixedWidth(width + m_count->contentsMargins().left() + m_count->contentsMargins().right() + 2);
    m_count->setText(count(QString::number(m_rows.rowCount()), all));
}
