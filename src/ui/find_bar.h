#pragma once
// The find bar under a list: a text, a type choice (for the record list), and the count of the
// rows shown. While it is shown the list gives up the bar's height; the window keeps its size.
// Ctrl+F in the list's window opens it, Escape anywhere in that window or its close button hides
// it and shows every row.

#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QShortcut;
class QToolButton;
class QTreeWidget;
class TreeListView;

class FindBar : public QWidget {
    Q_OBJECT

public:
    // types: the choices after "全部类型"; none gives a bar without the type choice.
    FindBar(QTreeWidget &tree, TreeListView &rows, const QStringList &types = {});

    void open();
    void close();

    QLineEdit &textBox() { return *m_text; }
    QComboBox *typeBox() { return m_type; }
    QLabel &countLabel() { return *m_count; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply();
    void showCount();

    QTreeWidget &m_tree;
    TreeListView &m_rows;
    QLineEdit *m_text = nullptr;
    QComboBox *m_type = nullptr;
    QLabel *m_count = nullptr;
    QToolButton *m_close = nullptr;
    QShortcut *m_escape = nullptr;
};
