#include "app/Unit4.h"

#include "app/Accessibility.h"
#include "app/AddressListModel.h"
#include "app/CaptionBar.h"
#include "app/DesignColours.h"
#include "app/Dialogs.h"
#include "app/GroupBoxTitleStyle.h"
#include "app/Platform.h"
#include "app/Unit2.h"
#include "collector/Collector.h"
#include "resources/DesignedLists.h"
#include "resources/ServiceUrls.h"
#include "signin/SignIn.h"
#include "storage/PasswordProtection.h"
#include "storage/StorageError.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProxyStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <utility>

namespace {

// Shows each typed character of the password as '*'.
class PasswordCharStyle : public QProxyStyle
{
public:
    explicit PasswordCharStyle(QObject *owner) : QProxyStyle() { setParent(owner); }
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *ret) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

class FixedHeightDelegate : public QStyledItemDelegate
{
public:
    FixedHeightDelegate(int height, QObject *parent) : QStyledItemDelegate(parent), m_height(height) {}
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), m_height};
    }

private:
    int m_height;
};

QFont pixelFont(const QStringList &families, int pixels)
{
    QFont font(families);
    font.setPixelSize(pixels);
    return font;
}

} // namespace

TForm4::TForm4(const TForm4Parts &parts, QWidget *parent)
    : QMainWindow(parent),
      m_folder(parts.programFolder),
      m_codePage(parts.codePage),
      m_browsers(parts.browsers),
      m_protection(parts.protection),
      m_tip(parts.tip),
      m_collector(parts.collector),
      m_signIn(parts.signIn),
      m_ownCaption(parts.ownCaption)
{
    // Nothing of the window before the key stores have answered: the stored password shows as
    // read, and no later step (the close least of all) waits on them.
    m_protection.awaitStores();
    // The menu bar is part of the fixed layout: a desktop's global menu must not take it out of
    // the window (nor be looked for on the session bus while the window is made).
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    // Widths within 2% of the captions' designed face; the form's children inherit it.
    setFont(pixelFont({QStringLiteral("Liberation Sans"), QStringLiteral("Noto Sans CJK SC")}, 11));
    setupUi(this);
    finishForm();
    connectControls();
    connectSubsystems();
    app::prepareWindow(this);
    FormCreate();
}

TForm4::~TForm4()
{
    // The subsystems outlive the window; they must not drive its browsers once it is gone.
    m_collector.attach(nullptr, nullptr);
    m_signIn.attach(nullptr);
}

// What the form cannot say: pixel-sized fonts, styles, the browsers, the status panels, the
// designed lists and the window's fixed frame.
void TForm4::finishForm()
{
    webad = placeBrowser(std::exchange(webadPlace, nullptr), QStringLiteral("webad"));
    web1 = placeBrowser(std::exchange(web1Place, nullptr), QStringLiteral("web1"));
    web2 = placeBrowser(std::exchange(web2Place, nullptr), QStringLiteral("web2"));
    // Result pages are only read, never looked at: unshown, the engine spends nothing on drawing
    // them, and a harvest of a long page waits for no paint. Pages still load and complete.
    web2->widget()->setVisible(false);

    for (QPushButton *header : {filebtn, lybtn, cjbtn, helpbtn})
        header->setAttribute(Qt::WA_OpaquePaintEvent);
    for (QGroupBox *g : {GroupBox2, GroupBox1})
        g->setStyle(new GroupBoxTitleStyle(g));
    pwd->setStyle(new PasswordCharStyle(pwd));
    app::holdDesignColours(*this);
    gjzlistbox->setFont(pixelFont({gjzlistbox->font().family()}, 11));
    gjzlistbox->setItemDelegate(new FixedHeightDelegate(15, gjzlistbox));
    gjzlistbox->addItems(resources::designedKeywords());
    msgmemo->setLines(resources::designedMessage());
    ListBox1Items = ListBox1->addresses();

    StatusBar1->setFixedHeight(19);
    for (int i = 0; i < 3; ++i) {
        auto *panel = new QLabel(StatusBar1);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i + 1));
        StatusPanels.append(panel);
    }
    layStatusPanels(50);

    Timer1 = m_collector.timer();
    m_collector.attach(web2, gjzlistbox->model());
    m_signIn.attach(web1);

    centralWidget()->setFixedSize(799, 579 - 19);
    m_fixedSize = QSize(799, MainMenu1->sizeHint().height() + 579);
    if (m_ownCaption)
        addCaptionBar();
    app::fixSize(this, m_fixedSize);
    // The window system is asked for no decoration where the window draws its own caption (Qt
    // drops the hint beside any button's).
    setWindowFlags(m_ownCaption ? Qt::Window | Qt::FramelessWindowHint | Qt::CustomizeWindowHint
                                : Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                      | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                                      | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    app::moveOnScreen(this, DesignedPlace);
}

// Above the unchanged inside, which keeps its size: the window grows by the bar.
void TForm4::addCaptionBar()
{
    new CaptionBar(this);
    setContentsMargins(0, CaptionBar::Height, 0, 0);
    m_fixedSize.rheight() += CaptionBar::Height;
}

// Maximize, fullscreen and resizes come from the window system whatever the flags ask (a
// double-click on the title, a key of the compositor): each is undone once it has arrived.
void TForm4::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        keepFixedFrame();
}

void TForm4::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    keepFixedFrame();
}

void TForm4::keepFixedFrame()
{
    if (m_keepQueued)
        return;
    m_keepQueued = true;
    // Not from inside the window system's own event: the answer is a request of its own.
    QMetaObject::invokeMethod(
        this, [this] {
            m_keepQueued = false;
            if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
                showNormal();
            else if (size() != m_fixedSize)
                resize(m_fixedSize);
        },
        Qt::QueuedConnection);
}

// The form marks where a browser goes; the browser, named by the factory, takes the mark's
// place, size and spoken name.
browser::BrowserView *TForm4::placeBrowser(QWidget *place, const QString &name)
{
    browser::BrowserView *view = m_browsers(place->parentWidget(), name);
    QWidget *widget = view->widget();
    widget->setGeometry(place->geometry());
    widget->setAccessibleName(place->accessibleName());
    widget->stackUnder(place);
    delete place;
    return view;
}

// ---- side panel ----

void TForm4::allhide()
{
    for (QFrame *p : {filepl, lypl, cjpl, helppl})
        p->hide();
}

void TForm4::openSection(int n)
{
    if (SectionState == n)
        return;
    const int H = Panel1->height();
    const int h = filebtn->height();
    for (QPushButton *b : {filebtn, lybtn, cjbtn, helpbtn})
        b->move(0, b->y());
    auto setTop = [](QPushButton *b, int top) { b->move(0, top); };
    auto bottom = [](QPushButton *b) { return b->y() + b->height(); };
    switch (n) {
    case 1:
        setTop(filebtn, 0);
        setTop(helpbtn, H - h);
        setTop(cjbtn, helpbtn->y() - h);
        setTop(lybtn, helpbtn->y() - 2 * h);
        break;
    case 2:
        setTop(filebtn, 0);
        setTop(lybtn, filebtn->height());
        setTop(helpbtn, H - h);
        setTop(cjbtn, helpbtn->y() - h);
        break;
    case 3:
        setTop(filebtn, 0);
        setTop(lybtn, bottom(filebtn));
        setTop(cjbtn, bottom(lybtn));
        setTop(helpbtn, H - h);
        break;
    case 4:
        setTop(filebtn, 0);
        setTop(lybtn, bottom(filebtn));
        setTop(cjbtn, bottom(lybtn));
        setTop(helpbtn, bottom(cjbtn));
        break;
    default:
        return;
    }
    SectionState = n;
    allhide();
    QPushButton *headers[] = {filebtn, lybtn, cjbtn, helpbtn};
    QFrame *panels[] = {filepl, lypl, cjpl, helppl};
    QFrame *open = panels[n - 1];
    open->move(0, bottom(headers[n - 1]));
    open->show();
}

// ---- create, show, close ----

void TForm4::FormCreate()
{
    filebtnClick();
    loadSettings();
    loadLists();
}

void TForm4::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

// Side by side from the bar's left edge, as wide as asked: the bar's own layout would put gaps
// between them and grow wider than the window.
void TForm4::layStatusPanels(int width)
{
    for (qsizetype i = 0; i < StatusPanels.size(); ++i)
        StatusPanels[i]->setGeometry(int(i) * width, 0, width, StatusBar1->height());
}

void TForm4::FormShow()
{
    StatusPanels[1]->setText(QStringLiteral("当前采集：4852个博客!"));
    StatusPanels[2]->setText(QStringLiteral("已留言：564个博客,用时27分钟"));
    layStatusPanels(StatusBar1->width() / 3);
    setWindowTitle(QStringLiteral("欢迎您：") + QStringLiteral(" 祝您天天开心~!"));
    webad->navigate(resources::BannerImageUrl);
    web1->navigate(resources::BlogHomeUrl);
}

void TForm4::closeEvent(QCloseEvent *event)
{
    if (FormClose())
        event->accept();
    else
        event->ignore();
}

bool TForm4::FormClose()
{
    try {
        writeini();
        writetxt();
    } catch (const storage::StorageError &e) {
        // The user's data is kept unless they choose otherwise.
        return app::askCloseWithoutSaving(this, e.message());
    }
    return true;
}

// ---- notices ----

void TForm4::notice(const QString &title, const QString &text)
{
    TipTitle = title;
    TipText = text;
    msg();
}

void TForm4::msg()
{
    if (m_tip.isVisible())
        return;
    m_tip.setMainWindow(this, m_ownCaption);
    app::execModal(&m_tip);
}
