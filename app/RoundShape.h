#pragma once

#include <QPainter>
#include <QWidget>

// The thin rounded bar under the banner, drawn in not-xor mode so that it shows on any background.
class RoundShape : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        p.setPen(QPen(Qt::black, 1, Qt::DashDotDotLine));
        p.setBrush(Qt::black);
        const QRect r = rect().adjusted(0, 0, -1, -1);
        const int radius = qMin(width(), height()) / 4;
        p.drawRoundedRect(r, radius, radius);
    }
};
