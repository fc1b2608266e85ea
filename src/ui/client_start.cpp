#include "client_start.h"

#include "api/build_defaults.h"
#include "api/call_api.h"
#include "api/process_objects.h"
#include "main_window.h"
#include "qt_text.h"
#include "transport/web_request.h"
#include "user_dialogs.h"

#include <QApplication>
#include <QIcon>

#include <cstdlib>

namespace {

QString signupPageAddress() {
    const char *value = std::getenv("VEXORA_SIGNUP_PAGE_ADDRESS");
    return QString::fromUtf8(value && *value ? value : vexora::default_signup_page_address);
}

} // namespace

int runClient(int argc, char **argv, const std::function<void()> &whenShown) {
    // For the life of the message loop; released however the run ends.
    vexora::ProcessObjects objects;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexora 客户端"));
    QIcon icon;
    icon.addFile(QStringLiteral(":/app_icon_16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/app_icon_32.png"), QSize(32, 32));
    QApplication::setWindowIcon(icon);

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
