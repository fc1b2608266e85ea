// The real message boxes and input box of SystemDialogs, answered by a timer.

#include "ui/client_start.h"
#include "ui/user_dialogs.h"
#include "ui/wait_box.h"
#include "ui_fixture.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

// Opens the client's real modal boxes and compares what they show and return with the expected
// Chinese texts, icons, buttons and sizes. A modal box blocks its caller, so each test first arms
// uitest::whenModal, whose timer finds the box once it is up, and only then makes the call that
// opens it. The handler copies what it needs into locals and closes the box, which lets the call
// return; the checks come after that. For most message boxes answerBox does this and returns the
// copy as a SeenBox. The expected button texts depend on the translation that initTestCase loads
// first.
struct SeenBox {
    QString title, text, informative;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QStringList buttonTexts;
    QString defaultButton;
    // Every label of the box shows plain text, with no link to follow.
    bool plain = true;
};

namespace {

// Searches nested children too. A label without text passes whatever its format, so an icon's
// label does not count. Qt's default format, AutoText, fails the check because it renders text
// that looks like markup.
bool labelsArePlain(const QWidget &box) {
    for (const QLabel *label : box.findChildren<QLabel *>())
        if (label->textFormat() != Qt::PlainText || label->openExternalLinks())
            if (!label->text().isEmpty())
                return false;
    return true;
}

} // namespace

// Qt Test runs the private slots as tests in the order declared. A slot ending in _data fills the
// table for the slot named before the suffix, which then runs once per row and reads it with
// QFETCH.
class SystemDialogsTest : public QObject {
    Q_OBJECT

    SystemDialogs dialogs;
    QWidget parent;

    // Once the box is up: notes what it shows and presses the given button.
    SeenBox answerBox(QMessageBox::StandardButton press, const std::function<void()> &show) {
        // The timer's handler writes to this local by reference, so show must open a message box
        // and return only after it has closed. The button to press must be one the box has, since
        // button() gives null for others.
        SeenBox seen;
        uitest::whenModal<QMessageBox>([&](QMessageBox *box) {
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.informative = box->informativeText();
            seen.icon = box->icon();
            seen.buttons = box->standardButtons();
            for (QAbstractButton *button : box->buttons())
                seen.buttonTexts << button->text();
            // The order of buttons differs between platforms and styles; sorted texts compare the
            // same everywhere, "否" before "是".
            seen.buttonTexts.sort();
            // A box need not have a default button set; the text then stays empty.
            if (box->defaultButton())
                seen.defaultButton = box->defaultButton()->text();
            seen.plain = labelsArePlain(*box);
            // Comes last because the click closes the box and ends the wait inside show().
            box->button(press)->click();
        });
        show();
        return seen;
    }

private slots:
    // The name set here is the title startFailureBox expects, and the display name falls back to
    // it, which boxesFitTheirTitleAndLines uses for a box without a title.
    void initTestCase() {
        QApplication::setApplicationName(QStringLiteral("Vexora 客户端"));
        QVERIFY2(loadQtTranslation(*qApp), "Qt's Chinese translation (qtbase_zh_CN.qm) was not found");
    }

    // Qt's own words, without their mnemonics and shortcuts: a text box's menu and the file dialog.
    void qtTextsAreChinese() {
        // Keeps what precedes the tab, which separates the shortcut, then drops a mnemonic in
        // parentheses or a lone "&": "复制(&C)\tCtrl+C" becomes "复制".
        const auto words = [](const QString &text) {
            return text.section(QLatin1Char('\t'), 0, 0).remove(QRegularExpression(QStringLiteral("\\(&.\\)|&")));
        };
        QLineEdit edit;
        const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList items;
        for (const QAction *action : menu->actions())
            if (!action->isSeparator())
                items << words(action->text());
        QCOMPARE(items, (QStringList{"撤消", "重做", "剪切", "复制", "粘贴", "删除", "全选"}));

        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("example.com.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // These are 21 bytes, the size expected below. Without QIODevice::Text the line end stays
        // a single byte on every platform.
        file.write("@ 600 IN A 192.0.2.1\n");
        // Closing writes the buffered bytes out, so the size and the modification time read
        // afterwards are final.
        file.close();
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("快照")));
        const QDateTime modified = QFileInfo(file).lastModified();
        QStringList headers;
        QString time, size, type, folderType;
        bool loaded = false;
        uitest::whenModal<QFileDialog>([&](QFileDialog *dialog) {
            dialog->setDirectory(folder.path());
            // This is the object name inside Qt's own file dialog; a native dialog of the platform
            // would have no such child.
            auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
            QAbstractItemModel *model = view->model();
            // The dialog's model lists a folder asynchronously, so this waits until both the file
            // and the subfolder are there. The result is only noted here: a failing QVERIFY would
            // leave the handler before reject(), and chooseFile would go on waiting.
            loaded = QTest::qWaitFor([&] { return model->rowCount(view->rootIndex()) == 2; }, 5000);
            for (int column = 0; column < model->columnCount(); ++column)
                headers << model->headerData(column, Qt::Horizontal).toString();
            for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
                const auto cell = [&](int column) {
                    return model->index(row, column, view->rootIndex()).data().toString();
                };
                // Rows are told apart by name, so the dialog's sort order does not matter.
                if (cell(0) == QStringLiteral("快照")) {
                    folderType = cell(2);
                } else {
                    size = cell(1);
                    type = cell(2);
                    time = cell(3);
                }
            }
            dialog->reject();
        });
        dialogs.chooseFile(&parent, UserDialogs::FileUse::open, QStringLiteral("导入区域文件"));
        QVERIFY(loaded);
        QCOMPARE(headers, (QStringList{"名称", "体积", "类型", "修改日期"}));
        QCOMPARE(size, QStringLiteral("21 字节"));
        QCOMPARE(folderType, QStringLiteral("文件夹"));
#ifndef Q_OS_WIN
        // The types' names come from the system's MIME database (Windows has Qt's copy of it).
        QVERIFY2(!type.isEmpty() && !type.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(type));
#endif
        // Year, month, day.
        QCOMPARE(time, QLocale(QLocale::Chinese, QLocale::China).toString(modified, QLocale::ShortFormat));
        // The expected text above comes from QLocale as well and would follow it to a two-digit
        // year; this check demands the full year in front.
        QVERIFY2(time.startsWith(QString::number(modified.date().year())), qPrintable(time));
    }
    void informationBox() {
        const SeenBox seen =
            answerBox(QMessageBox::Ok, [&] { dialogs.inform(&parent, QStringLiteral("添加域名成功")); });
        QCOMPARE(seen.title, QStringLiteral("信息"));
        QCOMPARE(seen.text, QStringLiteral("添加域名成功"));
        QCOMPARE(seen.icon, QMessageBox::Information);
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(seen.buttonTexts, QStringList{QStringLiteral("确定")});
    }

    // Names from the service are shown as they are: neither markup nor a link.
    void boxesShowPlainText() {
        const QString name = QStringLiteral("<a href=\"https://evil.example/\">点这里</a>.example.com");
        // Not const, because remove() below edits the informative text in place.
        SeenBox seen = answerBox(QMessageBox::Ok, [&] {
            dialogs.inform(&parent, QStringLiteral("连接服务器失败"), QStringLiteral("找不到服务器 ") + name);
        });
        // A line wider than the box may break after a "/", as a path does.
        QCOMPARE(seen.informative.remove(QLatin1Char('\n')), QStringLiteral("找不到服务器 ") + name);
        QVERIFY(seen.plain);
        seen = answerBox(QMessageBox::No, [&] { dialogs.ask(&parent, QStringLiteral("您确定要删除域名 ") + name); });
        QVERIFY(seen.plain);
        seen = answerBox(QMessageBox::Ok, [&] { dialogs.reportLoginFailure(&parent, QStringLiteral("<b>x</b>")); });
        QCOMPARE(seen.informative, QStringLiteral("<b>x</b>"));
        QVERIFY(seen.plain);
    }

    void questionBox() {
        bool answer = true;
        const QString text = QStringLiteral("您确定要删除域名 example.com 吗?");
        SeenBox seen = answerBox(QMessageBox::No, [&] { answer = dialogs.ask(&parent, text); });
        QVERIFY(!answer);
        QCOMPARE(seen.title, QStringLiteral("询问"));
        QCOMPARE(seen.text, text);
        QCOMPARE(seen.icon, QMessageBox::NoIcon);
        QCOMPARE(seen.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(seen.buttonTexts, (QStringList{QStringLiteral("否"), QStringLiteral("是")}));
        // Every question removes something: Enter is No.
        QCOMPARE(seen.defaultButton, QStringLiteral("否"));
        answerBox(QMessageBox::Yes, [&] { answer = dialogs.ask(&parent, text); });
        QVERIFY(answer);
        answer = true;
        // The key goes to the box, not to one of its buttons, so the box's own default decides the
        // answer.
        uitest::whenModal<QMessageBox>([](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Return); });
        answer = dialogs.ask(&parent, text);
        QVERIFY(!answer);
    }

    // Each box is wide enough for its title beside the title bar's controls and for each line of
    // its texts (Chinese wraps between any two characters); only a line past the maximum wraps.
    // A box has a close control only.
    void boxesFitTheirTitleAndLines_data() {
        QTest::addColumn<bool>("loginFailure");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("informative");
        QTest::newRow("untrusted certificate") << false << "连接服务器失败"
                                               << "服务器的证书不受信任";
        QTest::newRow("refused, the program's name as title") << true << "登陆失败"
                                                              << "服务器拒绝了连接 (127.0.0.1 端口 443)";
        QTest::newRow("summary lines") << false << "成功 4 条，失败 1 条\nwww.example.com CNAME: 记录不存在"
                                       << "";
        // With 200 characters this row also passes the limit of 100 that selects the checks for a
        // wrapping line.
        QTest::newRow("a line past the maximum wraps") << false << QString(200, QChar(u'长')) << "";
    }
    void boxesFitTheirTitleAndLines() {
        QFETCH(bool, loginFailure);
        QFETCH(QString, text);
        QFETCH(QString, informative);
        QStringList cut;
        QString title;
        int width = 0, titleWidth = 0;
        Qt::WindowFlags flags;
        uitest::whenModal<QMessageBox>([&](QMessageBox *box) {
            // An untitled box is measured by the application's display name. The bold font allows
            // for title bars that draw their text in bold.
            title = box->windowTitle().isEmpty() ? QGuiApplication::applicationDisplayName() : box->windowTitle();
            QFont bold = box->font();
            bold.setBold(true);
            titleWidth = QFontMetrics(bold).horizontalAdvance(title);
            width = box->width();
            // Collects the lines wider than the room inside their label, which are those that have
            // to wrap. Empty lines, such as the icon label's text, are skipped.
            for (const QLabel *label : box->findChildren<QLabel *>())
                for (const QString &line : label->text().split(QLatin1Char('\n')))
                    if (!line.isEmpty() && label->contentsRect().width() < label->fontMetrics().horizontalAdvance(line))
                        cut << line;
            flags = box->windowFlags();
            box->button(QMessageBox::Ok)->click();
        });
        if (loginFailure)
            dialogs.reportLoginFailure(&parent, informative);
        else
            dialogs.inform(&parent, text, informative);
        QVERIFY(!title.isEmpty());
        // The 100 pixels are the room left beside the title for the title bar's controls.
        QVERIFY2(width >= titleWidth + 100, qPrintable(QStringLiteral("%1 px for \"%2\"").arg(width).arg(title)));
        if (text.size() < 100) {
            QCOMPARE(cut, QStringList());
        } else {
            // Exactly the whole text is reported, so the box put no line breaks of its own into
            // it; the width limit shows that the box did not simply grow with the line.
            QCOMPARE(cut, QStringList{text});
            QVERIFY(width < 700);
        }
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // With this hint Qt uses just the title bar controls asked for instead of adding its
        // defaults.
        QVERIFY(flags & Qt::CustomizeWindowHint);
    }

    // A path too long for one line breaks after its separators only, each line whole.
    void pathBreaksAtSeparators_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("slashes") << "/home/user/.local/share/vexora-client/snapshots/example-domain.com/2027/01/04/"
                                    "185910/example-domain.com.zone";
        QTest::newRow("backslashes") << "C:\\Users\\用户名\\AppData\\Roaming\\vexora-client\\snapshots\\"
                                        "example-domain.com\\2027\\01\\04\\example-domain.com-185910.zone";
    }
    void pathBreaksAtSeparators() {
        QFETCH(QString, path);
        const QString text = QStringLiteral("成功 3 条，失败 0 条\n快照：") + path;
        QString shown;
        QStringList cut;
        uitest::whenModal<QMessageBox>([&](QMessageBox *box) {
            shown = box->text();
            // Qt's object name for the label that holds a message box's main text.
            const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            for (const QString &line : shown.split(QLatin1Char('\n')))
                if (label->contentsRect().width() < label->fontMetrics().horizontalAdvance(line))
                    cut << line;
            box->button(QMessageBox::Ok)->click();
        });
        dialogs.inform(&parent, text);
        // The box may add line breaks but must not lose or change any other character. Copies are
        // compared because remove() edits in place and shown is needed again below.
        QCOMPARE(QString(shown).remove(QLatin1Char('\n')), QString(text).remove(QLatin1Char('\n')));
        const QStringList lines = shown.split(QLatin1Char('\n'));
        QVERIFY2(lines.size() > 2, qPrintable(shown));
        // The first line ends at the text's own break and the last at the end of the path, so only
        // the lines between must end in a separator. With three lines, just lines[1] is checked.
        // More than two lines means that at least one break was added.
        for (qsizetype i = 1; i + 1 < lines.size(); ++i)
            QVERIFY2(lines[i].endsWith(QLatin1Char('/')) || lines[i].endsWith(QLatin1Char('\\')), qPrintable(lines[i]));
        QCOMPARE(cut, QStringList());
    }

    // The box is never shown here, so its flags and width must be right as soon as it is
    // constructed.
    void waitBoxHasItsTitleAndACloseControl() {
        WaitBox box(&parent);
        QVERIFY(box.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(box.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QFont bold = box.font();
        bold.setBold(true);
        QVERIFY(box.width() >= QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + 100);
    }

    void startFailureBox() {
        const QString text = QStringLiteral("API 地址必须以 https:// 开头: http://api.example/");
        SeenBox seen = answerBox(QMessageBox::Ok, [&] { showStartFailure(text); });
        QCOMPARE(seen.title, QStringLiteral("Vexora 客户端"));
        // The address contains slashes, after which a long line may have been broken.
        QCOMPARE(seen.text.remove(QLatin1Char('\n')), text);
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.buttonTexts, QStringList{QStringLiteral("确定")});
    }

    void loginFailureBox() {
        const SeenBox seen = answerBox(QMessageBox::Ok, [&] { dialogs.reportLoginFailure(&parent); });
        QCOMPARE(seen.title, QString());
        QCOMPARE(seen.text, QStringLiteral("登陆失败"));
        QCOMPARE(seen.icon, QMessageBox::NoIcon);
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    void domainNameInput() {
        QString title, prompt;
        QStringList buttons;
        bool plain = false;
        uitest::whenModal<QInputDialog>([&](QInputDialog *input) {
            title = input->windowTitle();
            prompt = input->labelText();
            for (QAbstractButton *button : input->findChild<QDialogButtonBox *>()->buttons())
                buttons << button->text();
            buttons.sort();
            plain = labelsArePlain(*input);
            // The leading space must come back unchanged: askDomainName returns the text as typed,
            // without trimming.
            input->setTextValue(QStringLiteral(" new.example"));
            input->accept();
        });
        QCOMPARE(dialogs.askDomainName(&parent), std::optional<QString>(QStringLiteral(" new.example")));
        QCOMPARE(title, QStringLiteral("添加域名"));
        QCOMPARE(prompt, QStringLiteral("提示信息"));
        QCOMPARE(buttons, (QStringList{QStringLiteral("取消"), QStringLiteral("确定")}));
        QVERIFY(plain);
        // whenModal acts on one window and then stops, so the second dialog needs a handler of its
        // own. Rejecting gives nullopt, which differs from an accepted empty text.
        uitest::whenModal<QInputDialog>([](QInputDialog *input) { input->reject(); });
        QCOMPARE(dialogs.askDomainName(&parent), std::nullopt);
    }

    void onlyWebAddressesGoToTheBrowser_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("web");
        QTest::newRow("https") << "https://www.vexora.example/signup" << true;
        QTest::newRow("http") << "http://www.vexora.example/signup?from=client" << true;
        QTest::newRow("program") << "/usr/bin/xterm" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("no host") << "https:///signup" << false;
        QTest::newRow("empty") << "" << false;
    }
    void onlyWebAddressesGoToTheBrowser() {
        QFETCH(QString, address);
        QFETCH(bool, web);
        QCOMPARE(isWebAddress(address), web);
    }
};

// The macro creates the QApplication before the test object, whose QWidget member cannot exist
// without one.
QTEST_MAIN(SystemDialogsTest)
#include "system_dialogs_test.moc"
