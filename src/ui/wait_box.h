#pragma once
// The small modal box shown while an exchange takes long: "正在连接服务器…" and "取消".

#include <QDialog>

class QPushButton;

// "正在连接服务器…": what a box says while an exchange takes long.
QString connectingText();

class WaitBox : public QDialog {
    Q_OBJECT

public:
    explicit WaitBox(QWidget *parent = nullptr);

    // Escape and the close control cancel too; the box itself stays until the exchange has ended.
    void reject() override;

signals:
    void cancelRequested();

private:
    void requestCancel();

    QPushButton *m_cancel = nullptr;
};
