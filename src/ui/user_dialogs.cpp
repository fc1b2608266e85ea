#include "user_dialogs.h"

#include "api/message_texts.h"
#include "qt_text.h"

#include <QInputDialog>
#include <QMessageBox>

#include <QUrl>

#ifdef _WIN32
#include <shellapi.h>
#include <windows.h>
#else
#include <QDesktopServices>
#endif

namespace {

int showBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
            QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setAccessibleName(title);
    box.setAccessibleDescription(text);
    return box.exec();
}

} // namespace

void showStartFailure(const QString &text) {
    showBox(nullptr, QMessageBox::Critical, QStringLiteral("Vexora 客户端"), text, QMessageBox::Ok);
}

void SystemDialogs::inform(QWidget *parent, const QString &text) {
    showBox(parent, QMessageBox::Information, QStringLiteral("信息"), text, QMessageBox::Ok);
}

bool SystemDialogs::ask(QWidget *parent, const QString &text) {
    return showBox(parent, QMessageBox::NoIcon, QStringLiteral("询问"), text, QMessageBox::Yes | QMessageBox::No) !=
           QMessageBox::No;
}

void SystemDialogs::reportLoginFailure(QWidget *parent) {
    showBox(parent, QMessageBox::NoIcon, QString(), qtText(vexora::texts::login_failed), QMessageBox::Ok);
}

std::optional<QString> SystemDialogs::askDomainName(QWidget *parent) {
    bool ok = false;
    const QString text = QInputDialog::getText(parent, QStringLiteral("添加域名"), QStringLiteral("提示信息"),
                                               QLineEdit::Normal, QString(), &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

bool isWebAddress(const QString &address) {
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
           !url.host().isEmpty();
}

void SystemDialogs::openSignupPage(QWidget *parent, const QString &address) {
    // The shell opens whatever it is given, programs included: only a web page is handed over.
    if (!isWebAddress(address))
        return;
#ifdef _WIN32
    // The window is shown by the browser itself; the show command stays SW_HIDE.
    const QByteArray file = address.toLocal8Bit();
    ShellExecuteA(parent ? reinterpret_cast<HWND>(parent->window()->winId()) : nullptr, "open", file.constData(), "",
                  "", SW_HIDE);
#else
    (void)parent;
    QDesktopServices::openUrl(QUrl(address));
#endif
}
