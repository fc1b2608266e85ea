#include "ui/wait_box.h"

#include "ui/window_style.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

QString connectingText() {
    return QStringLiteral("正在连接服务器…");
}

WaitBox::WaitBox(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("等待框_连接"));
    setWindowTitle(QStringLiteral("Vexora 客户端"));
    applyBoxStyle(*this);
    setWindowModality(Qt::ApplicationModal);

    auto *label = new QLabel(connectingText(), this);
    label->setObjectName(QStringLiteral("标签_连接"));
    label->setTextFormat(Qt::PlainText);
    // A moving bar: the window is alive while the server is slow.
    auto *busy = new QProgressBar(this);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("按钮_取消"));
    m_cancel->setAutoDefault(false);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(busy);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    // The title can be wider than the contents, so the width is the largest of the layout's own,
    // 240 and boxTitleWidth().
    setFixedSize(sizeHint().expandedTo(QSize(std::max(240, boxTitleWidth(*this)), 0)));

    connect(m_cancel, &QPushButton::clicked, this, &WaitBox::requestCancel);
}

void WaitBox::reject() {
    requestCancel();
}

void WaitBox::requestCancel() {
    // The disabled button doubles as the "already asked" mark, so repeated Escapes emit nothing
    // more.
    if (!m_cancel->isEnabled())
        return;
    m_cancel->setEnabled(false);
    emit cancelRequested();
}
