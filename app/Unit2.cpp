#include "app/Unit2.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

namespace {
QLabel *label(QWidget *parent, const char *name, const QRect &place)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(place);
    return l;
}

void setTextColour(QLabel *label, const QColor &colour)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    label->setAutoFillBackground(false); // transparent over the picture
}

QFont boldFont()
{
    QFont f;
    f.setPixelSize(16);
    f.setBold(true);
    return f;
}
} // namespace

TForm2::TForm2(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("Form2"));
    setFixedSize(270, 152);

    Image1 = label(this, "Image1", QRect(0, 0, 273, 153));
    Image1->setPixmap(QPixmap(QStringLiteral(":/resources/tip-background.jpg")));
    Image1->setScaledContents(true);

    const QFont bold = boldFont();
    Label2 = label(this, "Label2", QRect(80, 16, 177, 33));
    Label2->setFont(bold);
    Label2->setText(QStringLiteral("提示"));
    setTextColour(Label2, QColor(0xC0, 0xC0, 0xC0));
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Label1 = label(this, "Label1", QRect(32, 48, 209, 65));
    Label1->setFont(bold);
    setTextColour(Label1, Qt::white);
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setWordWrap(false);

    Image2 = label(this, "Image2", QRect(104, 120, 65, 25));
    Image2->setPixmap(QPixmap(QStringLiteral(":/resources/tip-button.jpg")));
    Image2->setScaledContents(true);
    Image2->setCursor(Qt::PointingHandCursor);
    Image2->setAccessibleName(QStringLiteral("确定"));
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
