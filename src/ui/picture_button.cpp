/*
 * Paints a button from two pictures that the setters load, mask and schedule for repainting; the
 * button's down state picks which one is drawn, and a plain frame with the text stands in when
 * there is none.
 */
#include "ui/picture_button.h"

#include <QBitmap>
#include <QPainter>

PictureButton::PictureButton(QWidget *parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it was, for example in a text box.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoSystemBackground);
}

// Only exact (255, 0, 255) pixels are masked; near shades stay opaque.
QPixmap PictureButton::loadMasked(const QString &path) {
    QPixmap picture(path);
    if (!picture.isNull())
        picture.setMask(picture.createMaskFromColor(QColor(255, 0, 255), Qt::MaskInColor));
    return picture;
}

void PictureButton::setNormalPicture(const QString &path) {
    m_normalPath = path;
    m_normal = loadMasked(path);
    update();
}

void PictureButton::setPressedPicture(const QString &path) {
    m_pressedPath = path;
    m_pressed = loadMasked(path);
    update();
}

QSize PictureButton::sizeHint() const {
    return m_normal.isNull() ? QSize(76, 26) : m_normal.size();
}

void PictureButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // With no pressed picture the released one is drawn in both states.
    const QPixmap &picture = isDown() && !m_pressed.isNull() ? m_pressed : m_normal;
    if (!picture.isNull()) {
        painter.drawPixmap(0, 0, picture);
        return;
    }
    // Without its pictures the button still shows its word.
    painter.drawRoundedRect(rect().adjusted(0, 0, -1, -1), 6, 6);
    painter.drawText(rect(), Qt::AlignCenter, text());
}
