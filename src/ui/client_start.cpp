#include "ui/client_start.h"

#include "api/build_defaults.h"
#include "api/call_api.h"
#include "api/program_lifetime.h"
#include "text/process_text.h"
#include "transport/web_request.h"
#include "ui/main_window.h"
#include "ui/qt_text.h"
#include "ui/user_dialogs.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

QString signupPageAddress() {
    // Read as UTF-8 on every system (Windows' narrow environment is in its ANSI code page).
    const std::optional<std::string> value = vexora::environment_value("VEXORA_SIGNUP_PAGE_ADDRESS");
    // A variable that is unset and one set to nothing both give the built-in address.
    return QString::fromUtf8(value && !value->empty() ? *value : std::string(vexora::default_signup_page_address));
}

} // namespace

bool loadQtTranslation(QCoreApplication &app) {
    // What Qt words from the locale rather than its translation: the file types' names among them.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    auto *translator = new QTranslator(&app);
    for (const QString &folder : {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
                                  QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
        if (translator->load(QStringLiteral("qtbase_zh_CN"), folder))
            return QCoreApplication::installTranslator(translator);
    }
    delete translator;
    return false;
}

int runClient(int argc, char **argv, const std::function<void()> &whenShown) {
    // For the life of the message loop; released however the run ends.
    vexora::ProgramLifetime objects;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexora 客户端"));
    QIcon icon;
    icon.addFile(QStringLiteral(":/app_icon_16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/app_icon_32.png"), QSize(32, 32));
    QApplication::setWindowIcon(icon);
    loadQtTranslation(app);

    for (const std::string &problem : {objects.problem(), vexora::configure_api_from_environment(),
                                       vexora::configure_transport_from_environment()}) {
        if (!problem.empty()) {
            showStartFailure(qtText(problem));
            return EXIT_FAILURE;
        }
    }

    SystemDialogs dialogs;
    MainWindow window(dialogs, signupPageAddress());
    window.show();
    if (whenShown)
        whenShown();
    return QApplication::exec();
}
