#pragma once
// Everything a window shows or asks outside its own controls: message boxes, the input box,
// the browser. Windows only talk to this, so their flows run in tests with a recording fake.
// Texts are shown as plain text: names and values from the service are never markup.

#include <QString>

#include <optional>

class QWidget;

class UserDialogs {
public:
    virtual ~UserDialogs() = default;
    // Title "信息", information icon, OK; informative, when given, below the text (why an
    // exchange got no reply).
    virtual void inform(QWidget *parent, const QString &text, const QString &informative = {}) = 0;
    // Title "询问", no icon, Yes and No, No the default; false only for No.
    virtual bool ask(QWidget *parent, const QString &text) = 0;
    // "登陆失败": no icon, OK, no title of its own.
    virtual void reportLoginFailure(QWidget *parent, const QString &informative = {}) = 0;
    // The input box of "添加域名"; nothing when cancelled.
    virtual std::optional<QString> askDomainName(QWidget *parent) = 0;
    // Hands the address to the default browser; failures are not reported.
    virtual void openSignupPage(QWidget *parent, const QString &address) = 0;
    // The file dialog of a zone file, titled title: the chosen file's name, nothing when cancelled.
    // Saving suggests suggestedName and asks before a file is replaced.
    enum class FileUse { open, save };
    virtual std::optional<QString> chooseFile(QWidget *parent, FileUse use, const QString &title,
                                              const QString &suggestedName = {}) = 0;
};

// True for an http:// or https:// address with a host: the only kind handed to the browser.
bool isWebAddress(const QString &address);

// Why the program cannot start, in a box of its own before any window.
void showStartFailure(const QString &text);

// The real boxes and the real browser.
class SystemDialogs : public UserDialogs {
public:
    void inform(QWidget *parent, const QString &text, const QString &informative = {}) override;
    bool ask(QWidget *parent, const QString &text) override;
    void reportLoginFailure(QWidget *parent, const QString &informative = {}) override;
    std::optional<QString> askDomainName(QWidget *parent) override;
    void openSignupPage(QWidget *parent, const QString &address) override;
    std::optional<QString> chooseFile(QWidget *parent, FileUse use, const QString &title,
                                      const QString &suggestedName = {}) override;
};
