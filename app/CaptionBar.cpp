#include "app/CaptionBar.h"

#include <QEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

namespace {

constexpr int IconSize = 16;

QToolButton *captionButton(QWidget *bar, const QString &name, const QString &spoken,
                           QStyle::StandardPixmap glyph)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(name);
    b->setAccessibleName(spoken);
    b->setIcon(bar->style()->standardIcon(glyph, nullptr, b));
    b->setAutoRaise(true);
    // A title bar's buttons take no keyboard focus, so the window's tab order stays as designed.
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(CaptionBar::Height, CaptionBar::Height);
    return b;
}

} // namespace

CaptionBar::CaptionBar(QWidget *window) : QWidget(window)
{
    setObjectName(QStringLiteral("captionBar"));
    minimizeButton = captionButton(this, QStringLiteral("minimizeButton"), QStringLiteral("最小化"),
                                   QStyle::SP_TitleBarMinButton);
    closeButton = captionButton(this, QStringLiteral("closeButton"), QStringLiteral("关闭"),
                                QStyle::SP_TitleBarCloseButton);
    connect(minimizeButton, &QToolButton::clicked, window, &QWidget::showMinimized);
    connect(closeButton, &QToolButton::clicked, window, &QWidget::close);
    // The title and the icon are the window's; it is told of every change to them.
    window->installEventFilter(this);
    setGeometry(0, 0, window->width(), Height);
}

void CaptionBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    closeButton->move(width() - Height, 0);
    minimizeButton->move(width() - 2 * Height, 0);
}

bool CaptionBar::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowTitleChange:
    case QEvent::WindowIconChange:
    case QEvent::ActivationChange:
        update();
        break;
    case QEvent::Resize:
        resize(static_cast<QWidget *>(watched)->width(), Height);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void CaptionBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool active = window()->isActiveWindow();
    p.fillRect(rect(), active ? QColor(0xd4, 0xd0, 0xc8) : QColor(0xe8, 0xe6, 0xe2));
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawLine(0, height() - 1, width() - 1, height() - 1);

    const int iconTop = (height() - IconSize) / 2;
    window()->windowIcon().paint(&p, QRect(iconTop, iconTop, IconSize, IconSize));
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(active ? QColor(Qt::black) : QColor(0x70, 0x70, 0x70));
    const QRect text(2 * iconTop + IconSize, 0, minimizeButton->x() - 2 * iconTop - IconSize, height());
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               p.fontMetrics().elidedText(window()->windowTitle(), Qt::ElideRight, text.width()));
}

void CaptionBar::mousePressEvent(QMouseEvent *event)
{
    // The window system moves the window: it knows the pointer's place on the screen, which a
    // Wayland client is never told.
    if (event->button() == Qt::LeftButton && window()->windowHandle())
        window()->windowHandle()->startSystemMove();
    event->accept();
}

// No maximize: the window's size is fixed.
void CaptionBar::mouseDoubleClickEvent(QMouseEvent *event) { event->accept(); }
