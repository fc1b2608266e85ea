#pragma once
// The dialogs interface for tests: records every box, answers from a script given in advance.

#include "ui/user_dialogs.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <functional>
#include <optional>

struct ShownBox {
    enum class Kind { information, question, login_failure, domain_name_input, file_dialog } kind;
    QString text;
    QString informative; // the cause of a failed exchange, below the text
};

class RecordingDialogs : public UserDialogs {
public:
    std::vector<ShownBox> shown;
    std::deque<bool> answers;        // for ask(); Yes when none is left
    std::deque<QString> domainNames; // typed into askDomainName() in turn; Cancel when none is left
    QStringList openedAddresses;
    std::deque<QString> files; // chosen in chooseFile() in turn; Cancel when none is left
    // Runs as each box appears, e.g. to look at the windows at that moment.
    std::function<void(const ShownBox &)> onShow;

    void inform(QWidget *, const QString &text, const QString &informative = {}) override {
        record({ShownBox::Kind::information, text, informative});
    }
    bool ask(QWidget *, const QString &text) override {
        record({ShownBox::Kind::question, text, {}});
        if (answers.empty())
            return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void reportLoginFailure(QWidget *, const QString &informative = {}) override {
        record({ShownBox::Kind::login_failure, QStringLiteral("登陆失败"), informative});
    }
    std::optional<QString> askDomainName(QWidget *) override {
        record({ShownBox::Kind::domain_name_input, QStringLiteral("提示信息"), {}});
        if (domainNames.empty())
            return std::nullopt;
        const QString name = domainNames.front();
        domainNames.pop_front();
        return name;
    }
    void openSignupPage(QWidget *, const QString &address) override { openedAddresses << address; }
    // Recorded with the title as text and the suggested name as informative.
    std::optional<QString> chooseFile(QWidget *, FileUse, const QString &title,
                                      const QString &suggestedName = {}) override {
        record({ShownBox::Kind::file_dialog, title, suggestedName});
        if (files.empty())
            return std::nullopt;
        const QString file = files.front();
        files.pop_front();
        return file;
    }

    QStringList informed() const {
        QStringList texts;
        for (const ShownBox &box : shown)
            if (box.kind == ShownBox::Kind::information)
                texts << box.text;
        return texts;
    }
    void reset() { *this = RecordingDialogs{}; }

private:
    void record(const ShownBox &box) {
        shown.push_back(box);
        if (onShow)
            onShow(box);
    }
};
