#include "ui/transparent_label.h"

#include <QMouseEvent>

TransparentLabel::TransparentLabel(QWidget *parent) : QLabel(parent) {
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
}

void TransparentLabel::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        emit leftButtonPressed(event->position().toPoint(), event->modifiers());
    // The base class still gets each press, whatever the button.
    QLabel::mousePressEvent(event);
}
