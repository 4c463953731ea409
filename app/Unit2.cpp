#include "app/Unit2.h"

#include "app/Platform.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {

// While a dialog is drawn inside its window, the rest of that window takes no input, as it takes
// none from the window system while a modal dialog of its own is open. Other windows (a box
// opened over it) are left alone.
class RefuseInputAround : public QObject
{
public:
    explicit RefuseInputAround(QWidget *open) : m_open(open) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!isInput(event->type()))
            return false;
        if (!watched->isWidgetType())
            return refusedByWindow(watched, event);
        auto *w = static_cast<QWidget *>(watched);
        if (w == m_open || m_open->isAncestorOf(w) || w->window() != m_open->window())
            return false;
        event->ignore(); // a close too is refused, as under a modal dialog
        return true;
    }

private:
    // A press outside the dialog is refused before the window hands it to a widget: Qt gives
    // the pressed widget the focus first, and the keys would follow it out of the dialog.
    bool refusedByWindow(QObject *watched, QEvent *event) const
    {
        if (event->type() == QEvent::Shortcut) // the window's own (menus, F10)
            return true;
        const QEvent::Type t = event->type();
        if (watched != m_open->window()->windowHandle() || !event->isPointerEvent()
            || (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonDblClick && t != QEvent::Wheel
                && t != QEvent::TouchBegin && t != QEvent::TabletPress))
            return false;
        const QRect open(m_open->mapTo(m_open->window(), QPoint(0, 0)), m_open->size());
        for (const QEventPoint &p : static_cast<QPointerEvent *>(event)->points())
            if (!open.contains(p.position().toPoint()))
                return true;
        return false;
    }

    static bool isInput(QEvent::Type type)
    {
        switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::Enter:
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
        case QEvent::ToolTip:
        case QEvent::WhatsThis:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::Close:
            return true;
        default:
            return false;
        }
    }

    QWidget *m_open;
};

// The form's picture as the screen needs it: Qt's @2x variant beside it where the screen has
// twice the pixels, at 1x the picture itself.
QPixmap screenPicture(const QString &path, const QPixmap &designed, qreal ratio)
{
    return QIcon(path).pixmap(designed.deviceIndependentSize().toSize(), ratio);
}

} // namespace

TForm2::TForm2(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setupUi(this);
    for (QLabel *l : {Label2, Label1}) {
        QFont f = l->font();
        f.setPixelSize(16);
        l->setFont(f);
    }
    Image2->installEventFilter(this);
    Image1->setPixmap(
        screenPicture(QStringLiteral(":/resources/tip-background.jpg"), Image1->pixmap(), devicePixelRatioF()));
    Image2->setPixmap(screenPicture(QStringLiteral(":/resources/tip-button.jpg"), Image2->pixmap(), devicePixelRatioF()));

    // Runs from creation and is never restarted: an open dialog closes at the next tick.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(10000);
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &TForm2::Timer1Timer);
    Timer1->start();
}

void TForm2::Image2Click() { reject(); }

void TForm2::Timer1Timer()
{
    if (isVisible())
        reject();
}

void TForm2::setVisible(bool visible)
{
    const bool opening = visible && !isVisible() && m_mainWindow;
    if (opening && m_inside) {
        setParent(m_mainWindow, Qt::Widget | Qt::FramelessWindowHint);
    } else if (opening && testAttribute(Qt::WA_WState_Created)) {
        // weston's X window manager takes a window's place from its creation only and ignores
        // later moves: the dialog's window is made anew, where it opens.
        destroy();
    }
    if (opening)
        move(centredOverMainWindow());
    if (opening && !m_inside)
        app::openAsDialogOf(this, m_mainWindow);
    QDialog::setVisible(visible);
    if (opening && m_inside)
        openInside();
    else if (!visible && !isWindow())
        leaveInside();
}

void TForm2::openInside()
{
    raise();
    m_focusBefore = m_mainWindow->focusWidget();
    setFocus(Qt::OtherFocusReason); // Escape closes it, as it does the dialog's own window
    m_refusal = std::make_unique<RefuseInputAround>(this);
}

// A window again, so that the main window, which may go first, does not take the dialog with it.
void TForm2::leaveInside()
{
    m_refusal.reset();
    setParent(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
    if (m_focusBefore)
        m_focusBefore->setFocus(Qt::OtherFocusReason);
    m_focusBefore = nullptr;
}

// Tab stays in the dialog while it is drawn inside the main window.
bool TForm2::focusNextPrevChild(bool next)
{
    if (!isWindow() && isVisible())
        return true;
    return QDialog::focusNextPrevChild(next);
}

void TForm2::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TForm2::FormShow()
{
    if (m_mainWindow)
        move(centredOverMainWindow());
    Label2->setText(TipTitle);
    Label1->setText(TipText);
}

// Inside the main window its frame is its whole surface, caption included. As a window of its own
// it stays on the screen, where the main window reaches beyond it.
QPoint TForm2::centredOverMainWindow() const
{
    const QRect main = isWindow() ? m_mainWindow->frameGeometry() : m_mainWindow->rect();
    const QRect own = frameGeometry();
    const QPoint centred(main.left() + main.width() / 2 - own.width() / 2,
                         main.top() + main.height() / 2 - own.height() / 2);
    const QScreen *screen = isWindow() ? m_mainWindow->screen() : nullptr;
    return screen ? app::placeOnScreen(QRect(centred, own.size()), screen->availableGeometry()) : centred;
}

bool TForm2::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Image2 && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        Image2Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
