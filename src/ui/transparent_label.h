#pragma once
// A label without a background of its own that reports presses of the left mouse button.

#include <QLabel>

class TransparentLabel : public QLabel {
    Q_OBJECT

public:
    explicit TransparentLabel(QWidget *parent = nullptr);

signals:
    void leftButtonPressed(QPoint position, Qt::KeyboardModifiers modifiers);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
