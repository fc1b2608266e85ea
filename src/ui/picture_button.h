#pragma once
// A button drawn from two pictures (released, pressed); magenta pixels are transparent.

#include <QAbstractButton>
#include <QPixmap>
#include <QString>

class PictureButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QString normalPicture READ normalPicture WRITE setNormalPicture)
    Q_PROPERTY(QString pressedPicture READ pressedPicture WRITE setPressedPicture)

public:
    explicit PictureButton(QWidget *parent = nullptr);

    QString normalPicture() const { return m_normalPath; }
    QString pressedPicture() const { return m_pressedPath; }
    void setNormalPicture(const QString &path);
    void setPressedPicture(const QString &path);

    QSize sizeHint() const override;

    // The picture with its magenta pixels masked out (null when the file is missing).
    static QPixmap loadMasked(const QString &path);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_normalPath, m_pressedPath;
    QPixmap m_normal, m_pressed;
};
