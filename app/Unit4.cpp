#include "app/Unit4.h"

#include "app/Accessibility.h"
#include "app/AddressListView.h"
#include "app/Dialogs.h"
#include "app/GroupBoxTitleStyle.h"
#include "app/LimitedMemo.h"
#include "app/ServiceUrls.h"
#include "app/Unit2.h"
#include "browser/WebEngineBrowserView.h"
#include "collector/Collector.h"
#include "packaging/DefaultLists.h"
#include "signin/SignIn.h"
#include "storage/CodePage.h"
#include "storage/LineFile.h"
#include "storage/PasswordProtection.h"
#include "storage/StorageError.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>

namespace {

const QColor Silver(0xC0, 0xC0, 0xC0);
const QColor LinkColour(0x77, 0x34, 0xF3);

// The thin rounded bar under the banner, drawn in not-xor mode as the design has it.
class RoundShape : public QWidget
{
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

template <typename W>
W *place(W *w, const char *name, int left, int top, int width, int height)
{
    w->setObjectName(QLatin1String(name));
    w->setGeometry(left, top, width, height);
    return w;
}

QLabel *label(QWidget *parent, const char *name, const QString &text, int left, int top)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->move(left, top);
    l->adjustSize();
    return l;
}

QPushButton *button(QWidget *parent, const char *name, const QString &text, int left, int top,
                    int width, int height)
{
    return place(new QPushButton(text, parent), name, left, top, width, height);
}

// Flat, underlined, link-coloured buttons of the side panel.
QPushButton *linkButton(QWidget *parent, const char *name, const QString &text, int left, int top)
{
    QPushButton *b = button(parent, name, text, left, top, 81, 27);
    b->setFlat(true);
    QFont f = b->font();
    f.setUnderline(true);
    b->setFont(f);
    QPalette pal = b->palette();
    pal.setColor(QPalette::ButtonText, LinkColour);
    b->setPalette(pal);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QRadioButton *radio(QWidget *parent, const char *name, const QString &text, int left, int top)
{
    auto *r = new QRadioButton(text, parent);
    r->setObjectName(QLatin1String(name));
    r->move(left, top);
    r->adjustSize();
    return r;
}

QCheckBox *check(QWidget *parent, const char *name, const QString &text, int left, int top,
                 int width, int height)
{
    auto *c = place(new QCheckBox(text, parent), name, left, top, width, height);
    c->setChecked(true);
    return c;
}

QFrame *contentPanel(QWidget *parent, const char *name, int height)
{
    auto *p = place(new QFrame(parent), name, 0, 0, 208, height);
    p->setFrameShape(QFrame::NoFrame);
    return p;
}

// Speed codes select one of three radio buttons; anything but "1" and "2" means fast.
void checkSpeed(const QString &code, QRadioButton *slow, QRadioButton *normal, QRadioButton *fast)
{
    (code == u"1" ? slow : code == u"2" ? normal : fast)->setChecked(true);
}

QString flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// Blank as the old input check saw it: nothing left once spaces and control characters go.
bool isBlank(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() > u' ')
            return false;
    return true;
}

} // namespace

TForm4::TForm4(const TForm4Options &options, QWidget *parent)
    : QMainWindow(parent),
      m_folder(options.programFolder.isEmpty() ? executableFolder() : options.programFolder),
      m_codePage(options.codePage.isEmpty() ? storage::systemCodePage() : options.codePage),
      m_protection(options.protection),
      m_tip(options.tipDialog ? options.tipDialog : Form2),
      m_browsers(options.browsers ? options.browsers : browser::webEngineBrowserFactory())
{
    if (!m_folder.endsWith(u'/'))
        m_folder.append(u'/');
    if (!m_protection) {
        static storage::PasswordProtection currentUser;
        m_protection = &currentUser;
    }
    setObjectName(QStringLiteral("Form4"));
    buildWindow();
    FormCreate();
}

TForm4::~TForm4() = default;

QString TForm4::executableFolder()
{
    return QCoreApplication::applicationDirPath() + u'/';
}

void TForm4::buildWindow()
{
    QFont font(QStringList{QStringLiteral("Liberation Sans"), QStringLiteral("Noto Sans CJK SC")}); // widths within 2% of MS Sans Serif's
    font.setPixelSize(11);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Silver);
    setPalette(pal);

    buildMenu();

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setAutoFillBackground(true);
    setCentralWidget(client);

    webad = m_browsers(client, QStringLiteral("webad"));
    place(webad->widget(), "webad", 0, -6, 800, 120);

    Shape1 = place(new RoundShape(client), "Shape1", 0, 120, 800, 9);

    Panel1 = place(new QFrame(client), "Panel1", 8, 155, 210, 307);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    buildSidePanel();

    Label1 = label(client, "Label1", QStringLiteral("博客地址列表:"), 224, 172);
    Label1->resize(105, 13);

    ListBox1 = place(new AddressListView(client), "ListBox1", 224, 191, 562, 158);
    ListBox1Items = ListBox1->addresses();
    ListBox1->setFrameStyle(QFrame::Box | QFrame::Plain);
    ListBox1->setLineWidth(2);
    QPalette listPal = ListBox1->palette();
    listPal.setColor(QPalette::Base, Qt::white);
    listPal.setColor(QPalette::Text, Qt::blue);
    ListBox1->setPalette(listPal);

    BitBtn5 = button(client, "BitBtn5", QStringLiteral("一键开始"), 617, 152, 169, 25);

    GroupBox2 = place(new QGroupBox(QStringLiteral("留言信息设置"), client), "GroupBox2", 224, 355, 354, 106);
    msgmemo = place(new LimitedMemo(600, GroupBox2), "msgmemo", 3, 13, 348, 90);
    msgmemo->setPlainText(packaging::designedMessage().join(u'\n'));

    GroupBox1 = place(new QGroupBox(QStringLiteral("登录新浪博客"), client), "GroupBox1", 584, 355, 202, 106);
    for (QGroupBox *g : {GroupBox2, GroupBox1})
        g->setStyle(new GroupBoxTitleStyle(g));
    Label4 = label(GroupBox1, "Label4", QStringLiteral("用户名："), 16, 24);
    user = place(new QLineEdit(GroupBox1), "user", 70, 24, 121, 21);
    Label5 = label(GroupBox1, "Label5", QStringLiteral("密   码："), 20, 56);
    pwd = place(new QLineEdit(GroupBox1), "pwd", 71, 51, 121, 21);
    pwd->setEchoMode(QLineEdit::Password);
    pwd->setStyle(new PasswordCharStyle(pwd));
    Button5 = button(GroupBox1, "Button5", QStringLiteral("登    录"), 88, 78, 74, 25);
    Button6 = button(GroupBox1, "Button6", QStringLiteral("注    销"), 144, 78, 75, 25);
    Button6->hide();

    Label2 = label(client, "Label2", QStringLiteral("日志："), 8, 472);
    Label2->resize(36, 13);
    autosavelog = check(client, "autosavelog", QStringLiteral("自动保存日记"), 49, 468, 97, 17);
    Button8 = button(client, "Button8", QStringLiteral("保存日志"), 173, 467, 75, 20);
    Button7 = button(client, "Button7", QStringLiteral("清空日志"), 254, 467, 75, 20);

    logmemo = place(new QPlainTextEdit(client), "logmemo", 8, 488, 776, 63);
    QPalette logPal = logmemo->palette();
    logPal.setColor(QPalette::Base, Qt::black);
    logPal.setColor(QPalette::Text, Qt::red);
    logmemo->setPalette(logPal);
    logmemo->setPlainText(QStringList{
        QStringLiteral("最新采集120博客已进入列表..."),
        QStringLiteral("http://blog.sina.com.cn/u/1650518645  留言已完成"),
        QStringLiteral("当前留言564个"),
        QStringLiteral("用时27分钟"),
        QStringLiteral("正在自动保存列表..."),
    }.join(u'\n'));

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setFixedHeight(19);
    for (int i = 0; i < 3; ++i) {
        auto *panel = new QLabel(StatusBar1);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i + 1));
        panel->setFixedWidth(50);
        StatusBar1->addWidget(panel);
        StatusPanels.append(panel);
    }
    setStatusBar(StatusBar1);

    // Placed beyond the client area's right edge, as designed: never seen, but live.
    web1 = m_browsers(client, QStringLiteral("web1"));
    place(web1->widget(), "web1", 809, 277, 385, 277);
    web2 = m_browsers(client, QStringLiteral("web2"));
    place(web2->widget(), "web2", 944, 151, 426, 270);
    // Result pages are only read, never looked at: unshown, the engine spends nothing on drawing
    // them, and a harvest of a long page waits for no paint. Pages still load and complete.
    web2->widget()->setVisible(false);

    // Idle until a start gives it an interval: a running zero-interval QTimer would fire on
    // every turn of the event loop.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));

    client->setFixedSize(799, 579 - 19);
    setFixedSize(799, MainMenu1->sizeHint().height() + 579);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    connect(Timer1, &QTimer::timeout, this, &TForm4::Timer1Timer);
    connect(web1, &browser::BrowserView::documentComplete, this, &TForm4::web1DocumentComplete);
    connect(web2, &browser::BrowserView::documentComplete, this, &TForm4::web2DocumentComplete);
    connect(Button5, &QPushButton::clicked, this, &TForm4::Button5Click);
    connect(user, &QLineEdit::textChanged, this, &TForm4::userChange);
    connect(pwd, &QLineEdit::textChanged, this, &TForm4::pwdChange);
    // Only the user's own typing replaces a stored password that could not be read here.
    connect(pwd, &QLineEdit::textEdited, this, [this] { m_unreadablePassword.reset(); });
    connect(autosavelog, &QCheckBox::clicked, this, &TForm4::autosavelogClick);
    accessibility::prepareWindow(this);
}

void TForm4::buildMenu()
{
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    const QList<QPair<QString, QStringList>> menus{
        {QStringLiteral("文件"), {QStringLiteral("导入列表"), QStringLiteral("导出列表"), QStringLiteral("退出程序")}},
        {QStringLiteral("采集"), {QStringLiteral("采集设置"), QStringLiteral("开始采集"), QStringLiteral("停止采集")}},
        {QStringLiteral("一键操作"), {QStringLiteral("全部开始")}},
        {QStringLiteral("留言操作"), {QStringLiteral("留言设置"), QStringLiteral("开始留言"), QStringLiteral("停止留言")}},
        {QStringLiteral("数据"), {QStringLiteral("打开选定"), QStringLiteral("复制选定"), QStringLiteral("清空列表")}},
        {QStringLiteral("帮助"), {QStringLiteral("使用帮助"), QStringLiteral("进入官网"), QStringLiteral("联系客服"), QStringLiteral("BUG提交")}},
    };
    for (const auto &[title, items] : menus) {
        QMenu *menu = MainMenu1->addMenu(title);
        for (const QString &item : items)
            menu->addAction(item);
    }
    setMenuBar(MainMenu1);
}

void TForm4::buildSidePanel()
{
    auto header = [this](const char *name, const QString &text) {
        QPushButton *b = button(Panel1, name, text, 0, 0, 209, 30);
        b->setAttribute(Qt::WA_OpaquePaintEvent);
        return b;
    };
    filebtn = header("filebtn", QStringLiteral("文件操作"));
    lybtn = header("lybtn", QStringLiteral("留言设置"));
    cjbtn = header("cjbtn", QStringLiteral("采集数据"));
    helpbtn = header("helpbtn", QStringLiteral("帮助"));

    filepl = contentPanel(Panel1, "filepl", 150);
    inputspeed = linkButton(filepl, "inputspeed", QStringLiteral("导入列表"), 64, 28);
    outputspeed = linkButton(filepl, "outputspeed", QStringLiteral("导出列表"), 64, 61);
    SpeedButton1 = linkButton(filepl, "SpeedButton1", QStringLiteral("BUG提交"), 0, 0);
    SpeedButton1->hide();

    lypl = contentPanel(Panel1, "lypl", 150);
    Label3 = label(lypl, "Label3", QStringLiteral("留言速度:"), 33, 31);
    manrb1 = radio(lypl, "manrb1", QStringLiteral("慢"), 36, 50);
    yibanrb1 = radio(lypl, "yibanrb1", QStringLiteral("一般"), 82, 50);
    kuairb1 = radio(lypl, "kuairb1", QStringLiteral("快"), 144, 50);
    yibanrb1->setChecked(true);
    Button1 = button(lypl, "Button1", QStringLiteral("开始"), 19, 92, 73, 26);
    Button2 = button(lypl, "Button2", QStringLiteral("停止"), 111, 92, 75, 25);

    cjpl = contentPanel(Panel1, "cjpl", 170);
    cjsdlab = label(cjpl, "cjsdlab", QStringLiteral("采集速度:"), 17, 7);
    manrb = radio(cjpl, "manrb", QStringLiteral("慢"), 21, 26);
    yibanrb = radio(cjpl, "yibanrb", QStringLiteral("一般"), 73, 26);
    kuairb = radio(cjpl, "kuairb", QStringLiteral("快"), 133, 26);
    yibanrb->setChecked(true);
    cjgjzlab = label(cjpl, "cjgjzlab", QStringLiteral("关键字:"), 11, 49);
    autosavelist = check(cjpl, "autosavelist", QStringLiteral("自动保存结果"), 73, 49, 97, 17);
    gjzlistbox = place(new QListWidget(cjpl), "gjzlistbox", 11, 68, 121, 69);
    gjzlistbox->setSelectionMode(QAbstractItemView::SingleSelection);
    gjzlistbox->setUniformItemSizes(true);
    QFont comic(QStringLiteral("Comic Sans MS"));
    comic.setPixelSize(11);
    gjzlistbox->setFont(comic);
    gjzlistbox->setItemDelegate(new FixedHeightDelegate(15, gjzlistbox));
    QPalette keywordPal = gjzlistbox->palette();
    keywordPal.setColor(QPalette::Base, Silver);
    gjzlistbox->setPalette(keywordPal);
    gjzlistbox->addItems(packaging::designedKeywords());
    Button3 = button(cjpl, "Button3", QStringLiteral("添加"), 138, 68, 39, 25);
    Button4 = button(cjpl, "Button4", QStringLiteral("删除"), 138, 95, 39, 25);
    cjstart = button(cjpl, "cjstart", QStringLiteral("开始"), 9, 143, 73, 26);
    cjstop = button(cjpl, "cjstop", QStringLiteral("停止"), 111, 143, 75, 25);

    helppl = contentPanel(Panel1, "helppl", 150);
    helpspeed = linkButton(helppl, "helpspeed", QStringLiteral("使用帮助"), 57, 25);
    urlspeed = linkButton(helppl, "urlspeed", QStringLiteral("进入官网"), 57, 53);
    qqspeed = linkButton(helppl, "qqspeed", QStringLiteral("联系客服"), 57, 86);
    bugspeed = linkButton(helppl, "bugspeed", QStringLiteral("BUG提交"), 57, 119);
    Panel2 = place(new QFrame(helppl), "Panel2", 88, 176, 185, 41);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto *panel2Caption = new QLabel(QStringLiteral("Panel2"), Panel2);
    panel2Caption->setGeometry(0, 0, 185, 41);
    panel2Caption->setAlignment(Qt::AlignCenter);

    connect(filebtn, &QPushButton::clicked, this, &TForm4::filebtnClick);
    connect(lybtn, &QPushButton::clicked, this, &TForm4::lybtnClick);
    connect(cjbtn, &QPushButton::clicked, this, &TForm4::cjbtnClick);
    connect(helpbtn, &QPushButton::clicked, this, &TForm4::helpbtnClick);
    connect(manrb, &QRadioButton::clicked, this, &TForm4::manrbClick);
    connect(yibanrb, &QRadioButton::clicked, this, &TForm4::yibanrbClick);
    connect(kuairb, &QRadioButton::clicked, this, &TForm4::kuairbClick);
    connect(manrb1, &QRadioButton::clicked, this, &TForm4::manrb1Click);
    connect(yibanrb1, &QRadioButton::clicked, this, &TForm4::yibanrb1Click);
    connect(kuairb1, &QRadioButton::clicked, this, &TForm4::kuairb1Click);
    connect(autosavelist, &QCheckBox::clicked, this, &TForm4::autosavelistClick);
    connect(Button3, &QPushButton::clicked, this, &TForm4::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm4::Button4Click);
    connect(cjstart, &QPushButton::clicked, this, &TForm4::cjstartClick);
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

void TForm4::FormShow()
{
    StatusPanels[1]->setText(QStringLiteral("当前采集：4852个博客!"));
    StatusPanels[2]->setText(QStringLiteral("已留言：564个博客,用时27分钟"));
    const int width = StatusBar1->width() / 3;
    for (QLabel *panel : StatusPanels)
        panel->setFixedWidth(width);
    setWindowTitle(QStringLiteral("欢迎您：") + QStringLiteral(" 祝您天天开心~!"));
    webad->navigate(service::BannerImageUrl);
    web1->navigate(service::BlogHomeUrl);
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
        return dialogs::askCloseWithoutSaving(this, e.message());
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
    if (!m_tip || m_tip->isVisible())
        return;
    m_tip->setMainWindow(this);
    dialogs::execModal(m_tip);
}

// ---- settings ----

void TForm4::loadSettings()
{
    const storage::LoadedSettings loaded =
        storage::loadSettings(m_folder + QStringLiteral("config/config.ini"), m_codePage, *m_protection);
    const storage::SessionSettings &s = loaded.settings;
    // Controls first, then the values: a control's command, where it runs, sets the same value.
    checkSpeed(s.collectSpeed, manrb, yibanrb, kuairb);
    autosavelist->setChecked(s.autoSaveList == u"1");
    checkSpeed(s.messageSpeed, manrb1, yibanrb1, kuairb1);
    user->setText(s.blogUser);
    pwd->setText(s.blogPassword);
    autosavelog->setChecked(s.autoSaveLog == u"1");
    SessionSettings = s;
    // What the edits hold, which may be less than the file had (an edit's length limit).
    SessionSettings.blogUser = user->text();
    SessionSettings.blogPassword = pwd->text();
    m_unreadablePassword = loaded.unreadablePassword;
}

void TForm4::writeini()
{
    storage::saveSettings(m_folder + QStringLiteral("config/config.ini"), SessionSettings, m_codePage,
                          *m_protection, m_unreadablePassword);
}

void TForm4::manrbClick() { SessionSettings.collectSpeed = QStringLiteral("1"); }
void TForm4::yibanrbClick() { SessionSettings.collectSpeed = QStringLiteral("2"); }
void TForm4::kuairbClick() { SessionSettings.collectSpeed = QStringLiteral("3"); }
void TForm4::manrb1Click() { SessionSettings.messageSpeed = QStringLiteral("1"); }
void TForm4::yibanrb1Click() { SessionSettings.messageSpeed = QStringLiteral("2"); }
void TForm4::kuairb1Click() { SessionSettings.messageSpeed = QStringLiteral("3"); }
void TForm4::autosavelistClick() { SessionSettings.autoSaveList = flag(autosavelist->isChecked()); }
void TForm4::autosavelogClick() { SessionSettings.autoSaveLog = flag(autosavelog->isChecked()); }
void TForm4::userChange() { SessionSettings.blogUser = user->text(); }
void TForm4::pwdChange() { SessionSettings.blogPassword = pwd->text(); }

// ---- keyword list and message text ----

void TForm4::loadLists()
{
    // Each file on its own: a missing message file must not leave the designed keywords in the
    // list, or the close would write them over the user's keyword file.
    QStringList failures;
    try {
        const QStringList lines = storage::readLineFile(m_folder + QStringLiteral("config/msg.dic"), m_codePage);
        const QString text = lines.join(u'\n');
        // Qt lays a word too wide for the memo out afresh for each line it fills: a few hundred
        // kilobytes without a break opportunity take minutes, ten megabytes hours. No typed
        // message holds a run that long, so a file that does is broken anywhere, which looks
        // the same for such a run and takes time in proportion to its length.
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
        for (qsizetype from = 0; breaks.toNextBoundary() >= 0; from = breaks.position()) {
            if (breaks.position() - from > msgmemo->maxLength()) {
                msgmemo->setWordWrapMode(QTextOption::WrapAnywhere);
                break;
            }
        }
        msgmemo->setPlainText(text);
        msgmemo->document()->setModified(false);
        m_loadedMessage = lines;
    } catch (const storage::StorageError &e) {
        failures.append(e.message());
    }
    try {
        const QStringList lines = storage::readLineFile(m_folder + QStringLiteral("config/words.dic"), m_codePage);
        gjzlistbox->clear();
        gjzlistbox->addItems(lines);
    } catch (const storage::StorageError &e) {
        failures.append(e.message());
    }
    if (!failures.isEmpty())
        dialogs::showError(this, failures.join(u'\n'));
}

void TForm4::writetxt()
{
    QStringList keywords;
    keywords.reserve(gjzlistbox->count());
    for (int i = 0; i < gjzlistbox->count(); ++i)
        keywords.append(gjzlistbox->item(i)->text());
    storage::writeLineFile(m_folder + QStringLiteral("config/words.dic"), keywords, m_codePage);
    // An unedited memo gives back the lines it was loaded from: it cannot hold a U+2029 inside
    // a line. Otherwise its blocks as they are (toPlainText would turn U+00A0 into a space); a
    // soft break (Shift+Enter) shows as a line break, so it is one. An empty memo is no line.
    QStringList lines;
    const QTextDocument *doc = msgmemo->document();
    if (m_loadedMessage && !doc->isModified()) {
        lines = *m_loadedMessage;
    } else if (!doc->isEmpty()) {
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            lines += b.text().split(QChar::LineSeparator);
    }
    storage::writeLineFile(m_folder + QStringLiteral("config/msg.dic"), lines, m_codePage);
}

void TForm4::Button3Click()
{
    const QString typed = dialogs::inputBox(this, QStringLiteral("添加"), QStringLiteral("请输入关键字"), QString());
    if (isBlank(typed)) {
        notice(QStringLiteral("提示"), QStringLiteral("不能添加空关键字！"));
        return;
    }
    for (int i = 0; i < gjzlistbox->count(); ++i) {
        if (gjzlistbox->item(i)->text() == typed) {
            notice(QStringLiteral("提示"), QStringLiteral("不能添加重复关键字"));
            return;
        }
    }
    gjzlistbox->addItem(typed);
}

void TForm4::Button4Click()
{
    // The current item may be unselected (control-click); the selection is what counts.
    const QList<QListWidgetItem *> selected = gjzlistbox->selectedItems();
    if (selected.isEmpty()) {
        notice(QStringLiteral("提示"), QStringLiteral("请选择要删除的项！"));
        return;
    }
    delete gjzlistbox->takeItem(gjzlistbox->row(selected.first()));
    // The view selects the item that takes the deleted one's place; the old list box left
    // nothing selected, so a second press must not delete a keyword the user never chose.
    gjzlistbox->clearSelection();
}

// ---- collector ----

void TForm4::cjstartClick()
{
    // Nothing to search for: say so rather than page through nothing.
    if (gjzlistbox->count() == 0) {
        notice(QStringLiteral("提示"), QStringLiteral("关键字列表为空，请先添加关键字"));
        return;
    }
    const int interval = collector::pagingInterval(SessionSettings.collectSpeed);
    // The same interval leaves a running countdown alone.
    if (!Timer1->isActive() || Timer1->interval() != interval)
        Timer1->start(interval);
    KeywordIndex = 0;
    PageOffset = 0;
    web2->navigate(collector::searchPageUrl(gjzlistbox->item(0)->text(), 0));
}

void TForm4::Timer1Timer()
{
    PageOffset += 10;
    if (KeywordIndex >= gjzlistbox->count())
        return;
    web2->navigate(collector::searchPageUrl(gjzlistbox->item(KeywordIndex)->text(), PageOffset));
}

void TForm4::web2DocumentComplete(const QString &)
{
    QPointer<TForm4> self(this);
    web2->links([self](const QStringList &links) {
        if (self)
            self->ListBox1Items->append(collector::blogAddresses(links));
    });
}

// ---- sign-in ----

void TForm4::Button5Click()
{
    QPointer<TForm4> self(this);
    const QString account = user->text();
    const QString password = pwd->text();
    web1->findElements(signin::formElements(), [self, account, password](const QStringList &missing) {
        if (!self)
            return;
        if (!missing.isEmpty()) {
            self->notice(QStringLiteral("提示"), QStringLiteral("登录表单未就绪"));
            return;
        }
        auto ignore = [](bool) {};
        self->web1->setValue(signin::AccountField, account, ignore);
        self->web1->setValue(signin::PasswordField, password, ignore);
        self->web1->click(signin::SubmitButton, ignore);
        self->SignInState = signin::Submitted;
    });
}

void TForm4::web1DocumentComplete(const QString &address)
{
    const signin::Step step = signin::follow(SignInState, address);
    if (step.requestProfile)
        web1->navigate(service::BlogProfileUrl);
    if (step.outcome == signin::Step::SignedIn) {
        Button5->setEnabled(false);
        web1->navigate(service::BlogHomeUrl);
        notice(QStringLiteral("恭喜~"), QStringLiteral("已登录~！"));
    } else if (step.outcome == signin::Step::Failed) {
        web1->navigate(service::BlogHomeUrl);
        notice(QStringLiteral("提示"), QStringLiteral("登录失败"));
    }
}
