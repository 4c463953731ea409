#include "app/Unit2.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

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
    if (visible && !isVisible() && m_mainWindow) {
        // weston's X window manager takes a window's place from its creation only and ignores
        // later moves: the dialog's window is made anew, where it opens.
        if (testAttribute(Qt::WA_WState_Created))
            destroy();
        move(centredOverMainWindow());
        // A Wayland compositor places the dialog itself; as the main window's child it stays
        // over it. (Through an X server the child's place would be the window manager's.)
        if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
            create();
            windowHandle()->setTransientParent(m_mainWindow->windowHandle());
        }
    }
    QDialog::setVisible(visible);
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

QPoint TForm2::centredOverMainWindow() const
{
    const QRect main = m_mainWindow->frameGeometry();
    const QRect own = frameGeometry();
    return {main.left() + main.width() / 2 - own.width() / 2,
            main.top() + main.height() / 2 - own.height() / 2};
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
