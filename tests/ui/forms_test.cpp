// The forms as stated (places, sizes, captions, items, columns, menus), the custom widgets and the
// list adapter.

#include "api/record_choices.h"
#include "recording_dialogs.h"
#include "ui/domain_window.h"
#include "ui/main_window.h"
#include "ui/picture_button.h"
#include "ui/record_dialogs.h"
#include "ui/transparent_label.h"
#include "ui/tree_list_view.h"
#include "ui_fixture.h"

#include <QAccessible>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace uitest;

// The windows and dialogs are built once and stay open for all slots, so what one slot types or
// clicks is still there for the next. Most checks are table driven: a slot ending in _data
// supplies rows to the slot of the same name, and its window column is turned into a live widget
// by window().
class FormsTest : public QObject {
    Q_OBJECT

    vexora::test::ScriptedServer server;
    RecordingDialogs dialogs;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<DomainWindow> domainWindow;

    // Maps the names used in the data tables to the live widgets. A name that matches none of the
    // three tests yields the modify dialog. The casts give both arms of the conditional the same
    // pointer type.
    QWidget *window(const QString &name) {
        if (name == "MainWindow")
            return mainWindow.get();
        if (name == "DomainWindow")
            return domainWindow.get();
        return name == "AddRecordDialog" ? static_cast<QWidget *>(domainWindow->addDialog())
                                         : static_cast<QWidget *>(domainWindow->modifyDialog());
    }

private slots:
    // The record list is set as the server's reply before the windows exist, so a request made
    // while they open is answered with it. Row 0 is selected before the modify dialog is opened,
    // so that there is a record to modify.
    void initTestCase() {
        startClient(server);
        openDomainState();
        server.reply_body(record_list_reply(sampleRecords()));
        mainWindow = std::make_unique<MainWindow>(dialogs, QString());
        mainWindow->show();
        domainWindow = std::make_unique<DomainWindow>(dialogs, mainWindow.get());
        domainWindow->show();
        domainWindow->openAddDialog();
        selectRow(*domainWindow->findChild<QTreeWidget *>(QStringLiteral("记录列表")), 0);
        domainWindow->openModifyDialog();
    }
    // The domain window was built with a pointer to the main window, so it goes first, while that
    // pointer is still valid. The client is stopped once no window is left to use it.
    void cleanupTestCase() {
        domainWindow.reset();
        mainWindow.reset();
        stopClient();
    }

    void windows_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("caption");
        QTest::newRow("main") << "MainWindow" << QSize(466, 386) << QStringLiteral("Vexora 客户端");
        QTest::newRow("domain") << "DomainWindow" << QSize(622, 465) << QStringLiteral("Vexora 客户端  -  example.com");
        QTest::newRow("add") << "AddRecordDialog" << QSize(452, 128) << QStringLiteral("添加记录");
        QTest::newRow("modify") << "ModifyRecordDialog" << QSize(452, 128) << QStringLiteral("修改记录");
    }
    // For a top-level widget size() leaves out the window frame while pos() includes it, so the
    // table's sizes are those of the inner area.
    void windows() {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(QString, caption);
        QWidget *w = window(name);
        QVERIFY(w);
        QCOMPARE(w->size(), size);
        QCOMPARE(w->pos(), QPoint(50, 50));
        QCOMPARE(w->windowTitle(), caption);
        // One style; a record dialog is a dialog of DomainWindow, which the window manager keeps
        // above it; a fixed size offers no maximise.
        const Qt::WindowFlags hints = w->windowFlags() & ~Qt::WindowType_Mask;
        // Masking off the type bits leaves just the hints, so a dialog and a plain window can be
        // compared here although their types differ; the type has its own check below.
        QCOMPARE(hints, mainWindow->windowFlags() & ~Qt::WindowType_Mask);
        QVERIFY(hints & Qt::WindowMinimizeButtonHint);
        QVERIFY(hints & Qt::WindowCloseButtonHint);
        QVERIFY(!(hints & Qt::WindowMaximizeButtonHint));
        // True for AddRecordDialog and ModifyRecordDialog; the two main forms end in Window.
        const bool recordDialog = name.endsWith(QStringLiteral("RecordDialog"));
        QCOMPARE(w->windowType(), recordDialog ? Qt::Dialog : Qt::Window);
        if (recordDialog) {
            // The handle is null until the native window has been created, so it is checked before
            // transientParent() is read through it.
            QVERIFY(w->windowHandle());
            QCOMPARE(w->windowHandle()->transientParent(), domainWindow->windowHandle());
        }
    }

    // Each place is x, y, width, height relative to the named parent. The login button at (361,
    // 15) inside a frame at (2, 89) therefore sits at (363, 104) in the window.
    void controls_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("place");
        // The row tag joins window and control, which keeps the tags distinct although both record
        // dialogs use the same control names. The names hold Chinese text and are decoded as
        // UTF-8.
        auto row = [](const char *window, const char *control, const char *parent, QRect place) {
            QTest::addRow("%s %s", window, control)
                << QString(window) << QString::fromUtf8(control) << QString::fromUtf8(parent) << place;
        };
        // The picture is 469 wide in a window of 466, so the window clips its last 3 columns.
        row("MainWindow", "图片框_顶部", "MainWindow", {0, 0, 469, 85});
        row("MainWindow", "透明标签_注册", "图片框_顶部", {392, 56, 64, 24});
        row("MainWindow", "外形框_登陆", "MainWindow", {2, 89, 456, 48});
        row("MainWindow", "标签_账号", "外形框_登陆", {9, 16, 40, 24});
        row("MainWindow", "编辑框_账号", "外形框_登陆", {49, 16, 128, 24});
        row("MainWindow", "标签_密码", "外形框_登陆", {181, 16, 40, 24});
        row("MainWindow", "编辑框_密码", "外形框_登陆", {221, 16, 128, 24});
        row("MainWindow", "按钮_登陆", "外形框_登陆", {361, 15, 76, 26});
        row("MainWindow", "外形框_域名列表", "MainWindow", {2, 140, 456, 216});
        row("MainWindow", "域名列表", "外形框_域名列表", {6, 6, 444, 204});
        row("DomainWindow", "图片框_顶部", "DomainWindow", {0, 0, 616, 100});
        row("DomainWindow", "外形框_管理域名", "DomainWindow", {2, 103, 612, 332});
        row("DomainWindow", "记录列表", "外形框_管理域名", {6, 6, 600, 320});
        for (const char *dialog : {"AddRecordDialog", "ModifyRecordDialog"}) {
            // The first letter tells the two dialogs apart. They share every place except the x of
            // the line combo box, 74 when adding and 72 when modifying.
            const bool add = dialog[0] == 'A';
            row(dialog, "外形框_添加记录", dialog, {2, 2, 442, 62});
            row(dialog, "标签_主机名", "外形框_添加记录", {14, 8, 48, 24});
            row(dialog, "标签_线路", "外形框_添加记录", {85, 8, 48, 24});
            row(dialog, "标签_记录值", "外形框_添加记录", {173, 8, 48, 24});
            row(dialog, "标签_记录类型", "外形框_添加记录", {257, 8, 56, 24});
            row(dialog, "标签_MX优先级", "外形框_添加记录", {323, 8, 64, 24});
            row(dialog, "标签_TTL", "外形框_添加记录", {391, 8, 40, 24});
            row(dialog, "编辑框_主机名", "外形框_添加记录", {8, 32, 60, 20});
            row(dialog, "组合框_线路", "外形框_添加记录", {add ? 74 : 72, 32, 72, 21});
            row(dialog, "编辑框_记录值", "外形框_添加记录", {150, 32, 96, 20});
            row(dialog, "组合框_记录类型", "外形框_添加记录", {251, 32, 72, 21});
            row(dialog, "编辑框_MX优先级", "外形框_添加记录", {327, 32, 57, 20});
            row(dialog, "编辑框_TTL", "外形框_添加记录", {390, 32, 44, 20});
            row(dialog, "按钮_确定", dialog, {136, 70, 76, 26});
            row(dialog, "按钮_取消", dialog, {240, 70, 76, 26});
        }
    }
    void controls() {
        QFETCH(QString, window);
        QFETCH(QString, control);
        QFETCH(QString, parent);
        QFETCH(QRect, place);
        // QFETCH declares a local named window that hides the member function, hence this->.
        QWidget *w = this->window(window)->findChild<QWidget *>(control);
        QVERIFY(w);
        QCOMPARE(w->geometry(), place);
        // findChild searches the whole tree and would also find a control in the wrong container,
        // where the same geometry would mean another place on screen. The parent is therefore
        // checked as well.
        QCOMPARE(w->parentWidget()->objectName(), parent);
    }

    void labelTexts() {
        const std::pair<const char *, const char *> texts[] = {
            {"标签_账号", "账号:"}, {"标签_密码", "密码:"}, {"透明标签_注册", "注册账号"}};
        for (const auto &[name, text] : texts)
            QCOMPARE(mainWindow->findChild<QLabel *>(QString::fromUtf8(name))->text(), QString::fromUtf8(text));
        // Each entry serves twice, as the end of the label's object name and as its expected text:
        // 标签_TTL must show TTL.
        const QStringList dialogLabels{"主机名", "线路", "记录值", "记录类型", "MX优先级", "TTL"};
        for (const QString &label : dialogLabels)
            QCOMPARE(domainWindow->addDialog()->findChild<QLabel *>("标签_" + label)->text(), label);
    }

    void listColumns_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("domains") << "MainWindow" << QStringLiteral("域名列表")
                                 << QStringList{"编号", "域名", "状态", "记录", "group"}
                                 << QList<int>{50, 200, 50, 50, 50};
        // The widths add up to 576, which fits the 600 wide list; the domain columns add up to 400
        // in a list of 444.
        QTest::newRow("records") << "DomainWindow" << QStringLiteral("记录列表")
                                 << QStringList{"编号",     "线路",     "主机名", "记录值",
                                                "记录类型", "MX优先级", "TTL",    "状态"}
                                 << QList<int>{50, 60, 60, 180, 60, 66, 50, 50};
    }
    void listColumns() {
        QFETCH(QString, window);
        QFETCH(QString, list);
        QFETCH(QStringList, headers);
        QFETCH(QList<int>, widths);
        auto *tree = this->window(window)->findChild<QTreeWidget *>(list);
        // Comparing the counts first catches a surplus column, which the loop would not visit, and
        // keeps the loop from asking for a missing one.
        QCOMPARE(tree->columnCount(), headers.size());
        for (int c = 0; c < headers.size(); ++c) {
            QCOMPARE(tree->headerItem()->text(c), headers[c]);
            QCOMPARE(tree->header()->sectionSize(c), widths[c]);
        }
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(tree);
        // The null test comes first, so role() is not called when the tree has no accessible
        // interface.
        QVERIFY(accessible && accessible->role() == QAccessible::Tree);
        QVERIFY(accessible->tableInterface() || accessible->childCount() > 0);
    }

    void menus_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("domains") << "MainWindow" << QStringLiteral("右键菜单_域名列表")
                                 << uitest::withHistoryItem({"添加域名", "管理域名", "删除域名"});
        QTest::newRow("records") << "DomainWindow" << QStringLiteral("右键菜单_管理域名")
                                 << uitest::withZoneItems({"修改记录", "添加记录", "删除记录", "禁用", "启用"});
    }
    void menus() {
        QFETCH(QString, window);
        QFETCH(QString, menu);
        QFETCH(QStringList, items);
        auto *popup = this->window(window)->findChild<QMenu *>(menu);
        QVERIFY(popup);
        QStringList texts;
        // A separator is an action too and would show up here as an empty string. Since the whole
        // list is compared, an item that is added, dropped or moved fails the test.
        for (QAction *action : popup->actions())
            texts << action->text();
        QCOMPARE(texts, items);
    }

    // Each item that has keys shows them: the list's keys, which work with the menu closed, and
    // the zone's.
    void menuItemsShowTheirKeys_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QKeySequence>("keys");
        // Standard keys such as Copy are resolved by Qt for the platform the test runs on, so the
        // expected keys follow the platform.
        const QList<std::pair<const char *, QKeySequence>> domains{{"管理域名", Qt::Key_Return},
                                                                   {"删除域名", Qt::Key_Delete},
                                                                   {"复制", QKeySequence::Copy},
                                                                   {"查找…", QKeySequence::Find},
                                                                   {"刷新", Qt::Key_F5}};
        for (const auto &[item, keys] : domains)
            QTest::newRow(item) << "MainWindow" << QString::fromUtf8(item) << keys;
        const QList<std::pair<const char *, QKeySequence>> records{{"修改记录", Qt::Key_Return},
                                                                   {"添加记录", Qt::Key_Insert},
                                                                   {"删除记录", Qt::Key_Delete},
                                                                   {"复制", QKeySequence::Copy},
                                                                   {"全选", QKeySequence::SelectAll},
                                                                   {"查找…", QKeySequence::Find},
                                                                   {"刷新", Qt::Key_F5},
                                                                   {"导出区域文件…", Qt::CTRL | Qt::Key_S},
                                                                   {"导入区域文件…", Qt::CTRL | Qt::Key_O},
                                                                   {"撤销", Qt::CTRL | Qt::Key_Z}};
        for (const auto &[item, keys] : records)
            QTest::newRow(item) << "DomainWindow" << QString::fromUtf8(item) << keys;
    }
    void menuItemsShowTheirKeys() {
        QFETCH(QString, window);
        QFETCH(QString, item);
        QFETCH(QKeySequence, keys);
        // No object name is given, so this takes the first menu found under the window, which has
        // to be the list's context menu.
        auto *popup = this->window(window)->findChild<QMenu *>();
        QAction *shown = nullptr;
        for (QAction *action : popup->actions())
            if (action->text() == item)
                shown = action;
        // Still null when no action has the wanted text, so the test ends here and not in the
        // calls below.
        QVERIFY(shown);
        QCOMPARE(shown->shortcut(), keys);
        // Having a shortcut does not make a context menu display it; Qt keeps a separate property
        // for that, and it can be off by platform or application setting.
        QVERIFY(shown->isShortcutVisibleInContextMenu());
    }

    void boxesAndLists() {
        auto *password = mainWindow->findChild<QLineEdit *>(QStringLiteral("编辑框_密码"));
        // The space counts as a character of the password: four keys give four asterisks, and
        // text() returns them unchanged.
        QTest::keyClicks(password, QStringLiteral("pw 1"));
        QCOMPARE(password->text(), QStringLiteral("pw 1"));
        QCOMPARE(password->displayText(), QStringLiteral("****"));

        QWidget *dialog = domainWindow->addDialog();
        for (const char *name : {"编辑框_MX优先级", "编辑框_TTL"}) {
            auto *box = dialog->findChild<QLineEdit *>(QString::fromUtf8(name));
            // The dialog is shared and its box may already hold text, which would end up in front
            // of the typed digits.
            box->clear();
            // Letters, the minus sign, the space and the point are refused one key at a time while
            // the digits pass, so 1a-2 3.5 leaves 1235.
            QTest::keyClicks(box, QStringLiteral("1a-2 3.5"));
            QCOMPARE(box->text(), QStringLiteral("1235"));
        }
        // Both forms list the table's choices, in its order.
        auto texts = [](const auto &choices) {
            QStringList out;
            // A string_view need not end in a null character, so the size is passed along with the
            // pointer.
            for (std::string_view choice : choices)
                out << QString::fromUtf8(choice.data(), qsizetype(choice.size()));
            return out;
        };
        // The expected items are read from the API's own tables, so a choice added there must
        // appear in both dialogs without this test being edited.
        const std::pair<const char *, QStringList> items[] = {{"组合框_记录类型", texts(vexora::record_types)},
                                                              {"组合框_线路", texts(vexora::record_lines)}};
        for (QWidget *form : {static_cast<QWidget *>(domainWindow->addDialog()),
                              static_cast<QWidget *>(domainWindow->modifyDialog())}) {
            for (const auto &[name, expected] : items) {
                auto *box = form->findChild<QComboBox *>(QString::fromUtf8(name));
                // A list that cannot be edited keeps the user to the table's choices.
                QVERIFY(!box->isEditable());
                QStringList shown;
                for (int i = 0; i < box->count(); ++i)
                    shown << box->itemText(i);
                QCOMPARE(shown, expected);
            }
        }
    }

    // Names and roles are read through the accessibility interface, as a screen reader gets them,
    // so it does not matter whether a widget takes its name from its text or from a name set for
    // it. That counts most for picture buttons, whose caption is part of an image.
    void accessibleNames() {
        auto name = [](QWidget *w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
        auto role = [](QWidget *w) { return QAccessible::queryAccessibleInterface(w)->role(); };
        auto *login = mainWindow->findChild<PictureButton *>(QStringLiteral("按钮_登陆"));
        QCOMPARE(role(login), QAccessible::Button);
        QCOMPARE(name(login), QStringLiteral("登陆"));
        QWidget *dialog = domainWindow->modifyDialog();
        QCOMPARE(name(dialog->findChild<PictureButton *>(QStringLiteral("按钮_确定"))), QStringLiteral("确定"));
        QCOMPARE(name(dialog->findChild<PictureButton *>(QStringLiteral("按钮_取消"))), QStringLiteral("取消"));
        QCOMPARE(name(mainWindow->findChild<QWidget *>(QStringLiteral("透明标签_注册"))), QStringLiteral("注册账号"));
        QCOMPARE(name(mainWindow->findChild<QWidget *>(QStringLiteral("编辑框_账号"))), QStringLiteral("账号"));
        QCOMPARE(name(mainWindow->findChild<QWidget *>(QStringLiteral("编辑框_密码"))), QStringLiteral("密码"));
        for (const char *box : {"主机名", "记录值", "MX优先级", "TTL"})
            QCOMPARE(name(dialog->findChild<QWidget *>("编辑框_" + QString::fromUtf8(box))), QString::fromUtf8(box));
        // Linux reports a drop-down list by its text; the name set here is what other platforms show.
        for (const char *box : {"线路", "记录类型"})
            QCOMPARE(dialog->findChild<QWidget *>("组合框_" + QString::fromUtf8(box))->accessibleName(),
                     QString::fromUtf8(box));
    }

    void pictureButton() {
        auto *button = mainWindow->findChild<PictureButton *>(QStringLiteral("按钮_登陆"));
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        // Without focus, a click on the button leaves the keyboard focus where it was, and Tab
        // skips the button.
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        QCOMPARE(mainWindow->findChild<QWidget *>(QStringLiteral("透明标签_注册"))->cursor().shape(),
                 Qt::PointingHandCursor);
        for (const QString &picture : {button->normalPicture(), button->pressedPicture()}) {
            const QPixmap pixmap = PictureButton::loadMasked(picture);
            QCOMPARE(pixmap.size(), QSize(76, 26));
            const QImage image = pixmap.toImage();
            // The file is loaded a second time without the mask, to learn which pixels are
            // magenta. Each of those must be fully transparent in the masked picture.
            const QImage raw(picture);
            int magenta = 0;
            for (int y = 0; y < raw.height(); ++y)
                for (int x = 0; x < raw.width(); ++x)
                    if (raw.pixelColor(x, y) == QColor(255, 0, 255)) {
                        ++magenta;
                        QCOMPARE(image.pixelColor(x, y).alpha(), 0);
                    }
            // Without a magenta pixel the loop would have checked nothing and the test would pass
            // for no reason.
            QVERIFY(magenta > 0);
            // (38, 13) is the middle of the 76 by 26 picture. It must stay opaque, which rules out
            // a mask that clears everything.
            QCOMPARE(image.pixelColor(38, 13).alpha(), 255);
        }
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
    }

    void transparentLabelReportsLeftPresses() {
        auto *label = mainWindow->findChild<TransparentLabel *>(QStringLiteral("透明标签_注册"));
        QSignalSpy pressed(label, &TransparentLabel::leftButtonPressed);
        QTest::mousePress(label, Qt::RightButton);
        // The held Ctrl key must not stop the report. The count of one and the point (3, 4)
        // together show that this press was reported and the right-button press was not; that one
        // went to the middle of the label.
        QTest::mousePress(label, Qt::LeftButton, Qt::ControlModifier, QPoint(3, 4));
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(pressed.at(0).at(0).toPoint(), QPoint(3, 4));
    }

    // insert_row returns the index really used, after limiting it to the rows present. The rows
    // grow as a; a b; a c b; then 9 is cut to 3 and gives a c b d, and -4 is raised to 0 and gives
    // e a c b d. set_cell(2, 1) then hits c, the third row at that moment.
    void listAdapterBuffersUntilTheFillEnds() {
        QTreeWidget tree;
        tree.setColumnCount(3);
        TreeListView list(tree);
        list.append_row({"a", "1", "x"});
        QCOMPARE(list.insert_row(1, "b"), 1);
        QCOMPARE(list.insert_row(1, "c"), 1);
        QCOMPARE(list.insert_row(9, "d"), 3);
        QCOMPARE(list.insert_row(-4, "e"), 0);
        list.set_cell(2, 1, "2");
        // Up to here the rows exist only in the adapter; end_fill puts them into the tree in one
        // go.
        QCOMPARE(tree.topLevelItemCount(), 0);
        list.end_fill();
        QCOMPARE(column(tree, 0), (QStringList{"e", "a", "c", "b", "d"}));
        QCOMPARE(column(tree, 1), (QStringList{"", "1", "2", "", ""}));

        // A fill that is cleared before its end leaves nothing behind.
        list.clear();
        list.append_row({"z"});
        list.clear();
        // Ending a fill with nothing buffered must add no row. The five rows of the first fill
        // have to be gone as well, since the clear covers shown rows and buffered ones alike.
        list.end_fill();
        QCOMPARE(tree.topLevelItemCount(), 0);
    }

    // The emptied list repaints while the exchange waits: queued window events do run.
    void pendingEventsRepaintTheEmptiedList() {
        QTreeWidget tree;
        tree.setColumnCount(1);
        TreeListView list(tree);
        list.append_row({"old"});
        list.end_fill();
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        // Paints left over from showing the tree are run off before the filter is installed, so
        // the count belongs to clear() alone.
        QCoreApplication::processEvents();
        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject *, QEvent *event) override {
                // The comparison adds 1 for a paint event and 0 for any other.
                paints += event->type() == QEvent::Paint;
                return false;
            }
        } counter;
        // An item view draws its rows on its viewport, so a filter on the tree itself would miss
        // those paints.
        tree.viewport()->installEventFilter(&counter);
        list.clear();
        // Qt merely queues a repaint when the contents change. This call has to deliver it,
        // because no event loop is running at this point in the test.
        list.process_pending_events();
        QVERIFY(counter.paints > 0);
    }
};

// Supplies main() with a QApplication, which widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(FormsTest)
#include "forms_test.moc"
