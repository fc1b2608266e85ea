// The find bar and the list under it: the filter, the count, the bar's place, the header sort,
// and the selection across filters, sorts and fills.

#include "api/record_match.h"
#include "ui/find_bar.h"
#include "ui/tree_list_view.h"
#include "ui_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace uitest;

namespace {

// id, line, host, value, type, MX, TTL, status.
const std::vector<std::vector<std::string>> records = {
    {"7", "默认", "www", "192.0.2.1", "A", "0", "600", "正常"},
    {"30", "电信", "Mail", "mx.example.com.", "MX", "10", "3600", "禁用"},
    {"200", "默认", "api", "www.example.com.", "CNAME", "0", "600", "正常"},
    {"41", "联通", "@", "v=spf1 -all", "TXT", "0", "60", "正常"}};

// Typed key by key, as a user types (non-ASCII characters too).
void typeText(QWidget &box, const QString &text) {
    // Each UTF-16 unit goes out as its own click with Qt::Key_unknown, so the box reads the
    // character from the event's text and not from a key code. That is what lets Chinese text
    // through.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, &box, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

} // namespace

class ListFindTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    // Owned by the frame inside the window, so the pointer is good only between init and cleanup.
    QTreeWidget *tree = nullptr;
    // Built over the tree by reference, so it has to go before the window that owns the tree.
    std::unique_ptr<TreeListView> list;
    FindBar *bar = nullptr;

    // One complete load: clear, append, then end_fill. Tests call it again to play a refresh while
    // a filter, sort or selection is active.
    void fill(const std::vector<std::vector<std::string>> &rows) {
        list->clear();
        for (const auto &row : rows)
            list->append_row(row);
        list->end_fill();
    }
    QStringList ids() const { return column(*tree, 0); }
    // selectedRows gives positions as shown, which shift under a filter or sort, so they are
    // turned into ids before being compared.
    QStringList selectedIds() const {
        QStringList selected;
        for (const int row : list->selectedRows())
            selected << list->cell(row, 0);
        return selected;
    }

private slots:
    void init() {
        window = std::make_unique<QWidget>();
        window->resize(622, 465);
        auto *frame = new QWidget(window.get());
        frame->setGeometry(2, 103, 612, 332);
        tree = new QTreeWidget(frame);
        tree->setObjectName(QStringLiteral("记录列表"));
        tree->setGeometry(6, 6, 600, 320);
        tree->setColumnCount(8);
        tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
        tree->setSelectionBehavior(QAbstractItemView::SelectRows);
        list = std::make_unique<TreeListView>(*tree);
        // Column 4 is the type column of the rows above; the type box filters on it, while the
        // typed text is looked up in the record_match_columns.
        list->setFindColumns({vexora::record_match_columns.begin(), vexora::record_match_columns.end()}, 4);
        // The box's index 0 stands for every type, so these choices start at 1: A is 1, MX is 2,
        // CNAME is 3.
        bar = new FindBar(*tree, *list, {QStringLiteral("A"), QStringLiteral("MX"), QStringLiteral("CNAME")});
        fill(records);
        window->show();
        window->activateWindow();
        // Key presses and shortcuts depend on focus, which needs an active window; without the
        // wait the Ctrl+F test could miss its key.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    void cleanup() {
        // The list refers to the tree, so it is destroyed while the tree still exists.
        list.reset();
        window.reset();
    }

    // Each row gives the typed text, an index into the type box and the ids expected to remain.
    // The order of the ids does not matter, as both sides are sorted before the comparison.
    void filtersByTextAndType_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("everything") << QString() << 0 << QStringList{"7", "30", "200", "41"};
        QTest::newRow("host, any case") << "MAIL" << 0 << QStringList{"30"};
        QTest::newRow("value and host") << "www" << 0 << QStringList{"7", "200"};
        QTest::newRow("line, Chinese exactly") << "默认" << 0 << QStringList{"7", "200"};
        QTest::newRow("status") << "禁用" << 0 << QStringList{"30"};
        // Text matches anywhere in a cell: "60" is found in 600, 3600 and 60, so all four rows
        // stay.
        QTest::newRow("TTL") << "60" << 0 << QStringList{"7", "30", "200", "41"};
        // "200" occurs only as an id, and the id column is not searched.
        QTest::newRow("not the id") << "200" << 0 << QStringList{};
        // The type is compared whole: CNAME also contains an A, yet row 200 is left out.
        QTest::newRow("type choice alone") << QString() << 1 << QStringList{"7"};
        // Both conditions must hold: "www" alone leaves 7 and 200, and CNAME then drops 7.
        QTest::newRow("text and type") << "www" << 3 << QStringList{"200"};
        QTest::newRow("type without a match") << "mail" << 1 << QStringList{};
    }
    void filtersByTextAndType() {
        QFETCH(QString, text);
        QFETCH(int, type);
        QFETCH(QStringList, shown);
        bar->open();
        bar->typeBox()->setCurrentIndex(type);
        typeText(bar->textBox(), text);
        QStringList sortedShown = ids();
        std::sort(sortedShown.begin(), sortedShown.end());
        std::sort(shown.begin(), shown.end());
        QCOMPARE(sortedShown, shown);
        QCOMPARE(bar->countLabel().text(), QStringLiteral("显示 %1 / 4 条").arg(shown.size()));
    }

    void barTakesTheListsHeightAndEscapeShowsEveryRow() {
        const QSize windowSize = window->size();
        const QRect listPlace = tree->geometry();
        QTest::keyClick(tree, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(bar->isVisible());
        QCOMPARE(tree->geometry().top(), listPlace.top());
        // The bar takes its height out of the list's own rectangle: the top stays, the list
        // shrinks by exactly the bar's height, and the bar ends where the list ended. Nothing
        // around them moves.
        QCOMPARE(tree->geometry().height() + bar->height(), listPlace.height());
        QCOMPARE(bar->geometry().bottom(), listPlace.bottom());
        typeText(bar->textBox(), QStringLiteral("www"));
        QCOMPARE(list->rowCount(), 2);

        QTest::keyClick(&bar->textBox(), Qt::Key_Escape);
        QVERIFY(!bar->isVisible());
        QCOMPARE(tree->geometry(), listPlace);
        QCOMPARE(window->size(), windowSize);
        QCOMPARE(ids(), (QStringList{"7", "30", "200", "41"}));

        // Opened again: an empty text, every row; the close button ends it the same way.
        bar->open();
        // Closing discards the text, so a reopened bar cannot start with a forgotten filter.
        QVERIFY(bar->textBox().text().isEmpty());
        typeText(bar->textBox(), QStringLiteral("api"));
        QCOMPARE(ids(), QStringList{"200"});
        QTest::mouseClick(bar->findChild<QToolButton *>(QStringLiteral("按钮_关闭查找")), Qt::LeftButton);
        QCOMPARE(ids().size(), 4);
        QCOMPARE(tree->geometry(), listPlace);
    }

    void clearButtonShowsWithTextAndEmptiesTheField() {
        bar->open();
        QToolButton *clear = nullptr;
        // QLineEdit shows its actions as child tool buttons without telling names, so the button
        // is recognised by the object name of its default action.
        for (QToolButton *button : bar->textBox().findChildren<QToolButton *>())
            if (button->defaultAction() && button->defaultAction()->objectName() == QStringLiteral("动作_清空查找"))
                clear = button;
        QVERIFY(clear);
        QVERIFY(!clear->icon().pixmap(16, 16).isNull());
        QVERIFY(!clear->isVisible());
        typeText(bar->textBox(), QStringLiteral("www"));
        QVERIFY(clear->isVisible());
        QCOMPARE(list->rowCount(), 2);
        QTest::mouseClick(clear, Qt::LeftButton);
        QVERIFY(bar->textBox().text().isEmpty());
        QCOMPARE(list->rowCount(), 4);
        QVERIFY(!clear->isVisible());
        // Clearing empties the filter only; closing the bar is left to Escape and the close
        // button.
        QVERIFY(bar->isVisible());
    }

    void filterHoldsAcrossFillsAndCountsThem() {
        bar->open();
        typeText(bar->textBox(), QStringLiteral("www"));
        // The filter applies to the new rows as they come: "www" and "www2" match, "Mail" does
        // not, hence 2 of 3. The total counts hidden rows too.
        fill({records[0], records[1], {"9", "默认", "www2", "192.0.2.9", "A", "0", "600", "正常"}});
        QCOMPARE(ids(), (QStringList{"7", "9"}));
        QCOMPARE(bar->countLabel().text(), QStringLiteral("显示 2 / 3 条"));
        list->clear();
        QCOMPARE(bar->countLabel().text(), QStringLiteral("显示 0 / 0 条"));
    }

    void selectionFollowsTheRowsThroughFiltersAndFillsById() {
        tree->setCurrentItem(tree->topLevelItem(2)); // 200
        // Set ahead of the fill further down. The header test does without this call, since a sort
        // alone keeps the selection.
        list->setKeepSelection(true);
        bar->open();
        typeText(bar->textBox(), QStringLiteral("www"));
        QCOMPARE(selectedIds(), QStringList{"200"});
        // Row 200 was at position 2 of four; with only 7 and 200 shown it is at position 1.
        QCOMPARE(list->selectedRow(), 1); // the row as shown
        bar->close();
        QCOMPARE(selectedIds(), QStringList{"200"});

        // Several rows, kept by id through a fill that brings them in another order, one gone.
        tree->selectAll();
        // The new order is 41, 8, 30, 7. Row 200 is gone and drops out of the selection, and 8 is
        // new and must not join it, even though every row was selected before.
        fill({records[3], {"8", "默认", "new", "192.0.2.8", "A", "0", "600", "正常"}, records[1], records[0]});
        QCOMPARE(selectedIds(), (QStringList{"41", "30", "7"}));
        QCOMPARE(tree->currentItem()->text(0), QStringLiteral("41"));
    }

    void headerSortsNumbersByValueBeforeTextsAndKeepsTheSelection() {
        tree->setCurrentItem(tree->topLevelItem(1)); // 30
        // Emitting the signal runs the sort without depending on where the header sections lie on
        // screen.
        auto click = [this](int section) { emit tree->header()->sectionClicked(section); };
        click(0);
        // By value 7 comes first and 200 last; compared as text, "200" would lead and "7" would
        // end the list.
        QCOMPARE(ids(), (QStringList{"7", "30", "41", "200"}));
        QCOMPARE(selectedIds(), QStringList{"30"});
        // A second click on the same column reverses it, while a click on another column, as
        // below, starts ascending again.
        click(0);
        QCOMPARE(ids(), (QStringList{"200", "41", "30", "7"}));
        QCOMPARE(tree->header()->sortIndicatorOrder(), Qt::DescendingOrder);
        // Host names: "@" and letters by code, upper case first.
        click(2);
        QCOMPARE(column(*tree, 2), (QStringList{"@", "Mail", "api", "www"}));

        // The sort holds under a filter and when the filter goes; a fill shows the core's order.
        bar->open();
        // "example" is in the values of 30 and 200 only, whose hosts are Mail and api.
        typeText(bar->textBox(), QStringLiteral("example"));
        QCOMPARE(column(*tree, 2), (QStringList{"Mail", "api"}));
        bar->close();
        QCOMPARE(column(*tree, 2), (QStringList{"@", "Mail", "api", "www"}));
        fill(records);
        QCOMPARE(ids(), (QStringList{"7", "30", "200", "41"}));
        QVERIFY(!tree->header()->isSortIndicatorShown());
    }

    void mixedColumnsSortInOneConsistentOrder() {
        // Numbers come first by value, the negative one included, so 9 precedes 10; the texts
        // follow by code.
        fill({{"x"}, {"10"}, {"b"}, {"9"}, {"-3"}, {"a"}});
        emit tree->header()->sectionClicked(0);
        QCOMPARE(ids(), (QStringList{"-3", "9", "10", "a", "b", "x"}));
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it.
QTEST_MAIN(ListFindTest)
#include "list_find_test.moc"
