#pragma once
// The dialogs of a window benchmark: nothing shown, every question answered No.

#include "ui/user_dialogs.h"

class SilentDialogs : public UserDialogs {
public:
    void inform(QWidget *, const QString &, const QString &) override {}
    bool ask(QWidget *, const QString &) override { return false; }
    void reportLoginFailure(QWidget *, const QString &) override {}
    std::optional<QString> askDomainName(QWidget *) override { return std::nullopt; }
    void openSignupPage(QWidget *, const QString &) override {}
    std::optional<QString> chooseFile(QWidget *, FileUse, const QString &, const QString &) override {
        return std::nullopt;
    }
};
