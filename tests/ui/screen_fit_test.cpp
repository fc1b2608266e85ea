// Every window on the screen the arguments give (width, height, scale factor): its frame inside the
// available area and every button of it reachable; a window whose stated size fits keeps that size
// and its place.

#include "recording_dialogs.h"
#include "ui/domain_window.h"
#include "ui/history_window.h"
#include "ui/main_window.h"
#include "ui/record_dialogs.h"
#include "ui/user_dialogs.h"
#include "ui/zone_preview_window.h"
#include "ui_fixture.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include <memory>
#include <vector>

using namespace uitest;

namespace {

// The window managers' frames the place is chosen for (the offscreen platform draws a thinner one).
constexpr QMargins largest_frame(4, 30, 4, 4);

// What is wrong with the window as shown: its frame past the available area, a button that cannot
// be brought into view, or a stated size or place it left although they fit.
QStringList faults(QWidget &window, QSize stated) {
    QStringList found;
    const QRect available = window.screen()->availableGeometry();
    if (!available.contains(window.frameGeometry()))
        found << QStringLiteral("frame %1,%2 %3x%4 past %5x%6")
                     .arg(window.frameGeometry().x())
                     .arg(window.frameGeometry().y())
                     .arg(window.frameGeometry().width())
                     .arg(window.frameGeometry().height())
                     .arg(available.width())
                     .arg(available.height());
    const QSize statedFrame = stated.grownBy(largest_frame);
    if (stated.isValid() && statedFrame.width() <= available.width() && statedFrame.height() <= available.height() &&
        window.size() != stated)
        found << QStringLiteral("stated size not kept although it fits");
    if (stated.isValid() && available.contains(QRect(QPoint(50, 50), statedFrame)) && window.pos() != QPoint(50, 50))
        found << QStringLiteral("stated place not kept although the window fits there");
    for (QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        if (!button->isVisibleTo(&window) || button->window() != &window)
            continue;
        QWidget *seenIn = &window;
        for (QWidget *up = button->parentWidget(); up && up != &window; up = up->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(up)) {
                area->ensureWidgetVisible(button, 0, 0);
                seenIn = area->viewport();
            }
        const QRect shown(button->mapTo(seenIn, QPoint(0, 0)), button->size());
        if (!seenIn->rect().contains(shown))
            found << QStringLiteral("button %1 out of reach").arg(button->objectName());
    }
    return found;
}

QString shownFaults(QWidget &window, QSize stated) {
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return QStringLiteral("not shown");
    return faults(window, stated).join(QStringLiteral("; "));
}

} // namespace

class ScreenFitTest : public QObject {
    Q_OBJECT

    vexora::test::ScriptedServer server;
    RecordingDialogs dialogs;
    RecordService service;

private slots:
    void initTestCase() {
        startClient(server);
        openDomainState();
        service.serve(server);
    }
    void cleanupTestCase() { stopClient(); }

    void windows() {
        MainWindow main(dialogs, QString());
        QCOMPARE(shownFaults(main, QSize(466, 386)), QString());
        DomainWindow domain(dialogs, &main);
        QCOMPARE(shownFaults(domain, QSize(622, 465)), QString());
        // The whole screen with the domain window on it, for the pictures of small screens.
        if (const QString folder = qEnvironmentVariable("VEXORA_SCREENSHOT_DIR"); !folder.isEmpty()) {
            main.hide();
            const QRect screen = domain.screen()->geometry();
            domain.screen()->grabWindow(0).save(
                QDir(folder).filePath(QStringLiteral("domain_window-%1x%2x%3.png")
                                          .arg(screen.width() * domain.devicePixelRatio())
                                          .arg(screen.height() * domain.devicePixelRatio())
                                          .arg(qEnvironmentVariable("QT_SCALE_FACTOR"))));
            main.show();
        }
        domain.openAddDialog();
        QCOMPARE(shownFaults(*domain.addDialog(), QSize(452, 128)), QString());
        selectRow(*domain.findChild<QTreeWidget *>(QStringLiteral("记录列表")), 0);
        domain.openModifyDialog();
        QCOMPARE(shownFaults(*domain.modifyDialog(), QSize(452, 128)), QString());
        ZonePreviewWindow preview(dialogs, QStringLiteral("导入区域文件"), planZone({}, {}),
                                  ZonePreviewWindow::Removal::offered, &domain);
        QCOMPARE(shownFaults(preview, QSize(622, 465)), QString());
        HistoryWindow history({}, &domain);
        QCOMPARE(shownFaults(history, QSize(622, 465)), QString());
    }

    // The longest boxes: a summary of many failures with a snapshot's path, a question.
    void boxes_data() {
        QTest::addColumn<QString>("text");
        QStringList summary{QStringLiteral("成功 0 条，失败 40 条")};
        for (int i = 0; i < 30; ++i)
            summary << QStringLiteral("host-%1.example.com CNAME: 记录值错误").arg(i);
        summary << QStringLiteral("另有 10 条")
                << QStringLiteral("快照：/home/user/.local/share/vexora/snapshots/example.com-20270104-185910.zone");
        QTest::newRow("summary") << summary.join(QLatin1Char('\n'));
        QTest::newRow("question") << QStringLiteral("您确定删除 CNAME 记录 ") + QString(60, QLatin1Char('w')) +
                                         QStringLiteral(" 吗?");
    }
    void boxes() {
        QFETCH(QString, text);
        QString found;
        whenModal<QMessageBox>([&](QMessageBox *box) {
            found = faults(*box, {}).join(QStringLiteral("; "));
            box->button(QMessageBox::Ok)->click();
        });
        SystemDialogs().inform(nullptr, text);
        QCOMPARE(found, QString());
    }
};

// The screen is one of the platform's settings, made before the application: the offscreen
// platform reads it from a file, the scale factor from the environment.
int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: screen_fit_test WIDTH HEIGHT SCALE [QtTest options]\n");
        return 2;
    }
    const QString config =
        QDir::temp().filePath(QStringLiteral("screen_fit_test-%1.json").arg(QCoreApplication::applicationPid()));
    {
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return 2;
        file.write(QStringLiteral(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": %1, "height": %2,
                                     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                       .arg(QString::fromUtf8(argv[1]), QString::fromUtf8(argv[2]))
                       .toUtf8());
    }
    qputenv("QT_SCALE_FACTOR", argv[3]);
    const QByteArray platform = "offscreen:configfile=" + config.toUtf8();
    // wine drops the QT_ variables: the platform is an argument there, and here too.
    std::vector<char *> arguments{argv[0], const_cast<char *>("-platform"), const_cast<char *>(platform.data())};
    for (int i = 4; i < argc; ++i)
        if (std::string_view(argv[i]) == "-platform")
            ++i;
        else
            arguments.push_back(argv[i]);
    int count = static_cast<int>(arguments.size());
    int status = 0;
    {
        QApplication app(count, arguments.data());
        ScreenFitTest test;
        status = QTest::qExec(&test, count, arguments.data());
    }
    QFile::remove(config);
    return status;
}

#include "screen_fit_test.moc"
