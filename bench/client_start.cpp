// The desktop client's start as its main() does it, up to MainWindow shown; then it quits and
// prints the monotonic time at which the window stood, for the start-up benchmark.
#include "api/call_api.h"
#include "api/client_state.h"
#include "main_window.h"
#include "regex/regex_matcher.h"
#include "transport/web_request.h"
#include "user_dialogs.h"

#include "peers/print_shown.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv) {
    vexora::CurlGlobal curl;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexora 客户端"));
    QIcon icon;
    icon.addFile(QStringLiteral(":/app_icon_16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/app_icon_32.png"), QSize(32, 32));
    QApplication::setWindowIcon(icon);
    vexora::configure_api_from_environment();
    vexora::configure_transport_from_environment();

    SystemDialogs dialogs;
    vexora::create_shared_matcher();
    int status;
    {
        MainWindow window(dialogs, QStringLiteral("https://www.vexora.example/signup"));
        window.show();
        printShownAndQuit();
        status = QApplication::exec();
    }
    vexora::destroy_shared_matcher();
    vexora::client_state().release();
    return status;
}
