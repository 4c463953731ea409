#include "app/Unit2.h"

#include <QEvent>
#include <QMouseEvent>
#include <QTimer>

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

void TForm2::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TForm2::FormShow()
{
    if (m_mainWindow) {
        const QRect main = m_mainWindow->frameGeometry();
        const QRect own = frameGeometry();
        move(main.left() + main.width() / 2 - own.width() / 2,
             main.top() + main.height() / 2 - own.height() / 2);
    }
    Label2->setText(TipTitle);
    Label1->setText(TipText);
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
