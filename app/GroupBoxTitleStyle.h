#pragma once

#include <QProxyStyle>

// Group boxes whose title's letters stay clear of their first control, which the layout puts
// 13 pixels down: a CJK font's line is taller than that, its letters are not. The frame is the
// style's own.
class GroupBoxTitleStyle : public QProxyStyle
{
public:
    explicit GroupBoxTitleStyle(QObject *owner);
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override;
};
