/*
 * Draws a group box's title itself, placed by the letters' real ink rather than the font's line
 * height, and leaves the frame and every other control to the base style.
 */
#include "app/GroupBoxTitleStyle.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyleOptionGroupBox>
#include <QWidget>

GroupBoxTitleStyle::GroupBoxTitleStyle(QObject *owner) : QProxyStyle()
{
    // A widget does not own the style set on it, so owner deletes this one.
    setParent(owner);
}

void GroupBoxTitleStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                            QPainter *painter, const QWidget *widget) const
{
    const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(option);
    // Untitled and checkable boxes keep the base style's drawing too.
    if (control != CC_GroupBox || !box || !widget || box->text.isEmpty() || !(box->subControls & SC_GroupBoxLabel)
        || (box->subControls & SC_GroupBoxCheckBox)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    QStyleOptionGroupBox frameOnly(*box);
    // Only the label's flag is cleared, so the base style does not draw the title a second time.
    frameOnly.subControls &= ~SC_GroupBoxLabel;
    QProxyStyle::drawComplexControl(control, &frameOnly, painter, widget);

    const QRect label = subControlRect(control, option, SC_GroupBoxLabel, widget);
    const QFontMetricsF metrics(widget->font());
    const QRectF ink = metrics.tightBoundingRect(box->text); // around a baseline at 0
    // Letters one pixel below the title's top, lifted where they would reach the first control.
    qreal baseline = label.top() + 1 - ink.top();
    const QRect children = widget->childrenRect();
    // With label top 2 and ink from -10 to 2, the baseline is 13; a first control at 15 lowers it
    // to 12. The outer qMax stops the lift where the ink would leave the widget's top.
    if (!children.isEmpty())
        baseline = qMax(-ink.top(), qMin(baseline, children.top() - 1 - ink.bottom()));
    painter->save();
    painter->setFont(widget->font());
    painter->setPen(box->palette.color(QPalette::WindowText));
    painter->drawText(QPointF(label.left(), baseline), box->text);
    painter->restore();
}
