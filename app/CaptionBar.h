#pragma once

#include <QWidget>

class QToolButton;

// The caption bar a window draws itself where the window system draws none it can be told the
// buttons of: the window's icon and title, minimize and close. A drag on it moves the window;
// a double-click does nothing.
class CaptionBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Height = 26;

    // Spans the top of window, which must be a window.
    explicit CaptionBar(QWidget *window);

    QToolButton *minimizeButton;
    QToolButton *closeButton;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};
