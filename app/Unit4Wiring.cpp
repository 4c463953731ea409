// Which control and event reaches which handler, and the handlers that hand the collector's,
// the sign-in's and the browsers' events on, a line each.
#include "app/Unit4.h"

#include "app/AddressListModel.h"
#include "collector/Collector.h"
#include "resources/ServiceUrls.h"
#include "signin/SignIn.h"
#include "storage/SpeedCode.h"

#include <QTimer>

void TForm4::connectControls()
{
    connect(filebtn, &QPushButton::clicked, this, &TForm4::filebtnClick);
    connect(lybtn, &QPushButton::clicked, this, &TForm4::lybtnClick);
    connect(cjbtn, &QPushButton::clicked, this, &TForm4::cjbtnClick);
    connect(helpbtn, &QPushButton::clicked, this, &TForm4::helpbtnClick);
    // The settings follow what the controls show, however that changed: a click, Space, the
    // arrows in a row of radios, an assistive tool's toggle (which sends no click). A radio's
    // command runs once, for the one that became checked.
    const auto onChecked = [this](QRadioButton *radio, void (TForm4::*command)()) {
        connect(radio, &QRadioButton::toggled, this, [this, command](bool checked) {
            if (checked)
                (this->*command)();
        });
    };
    onChecked(manrb, &TForm4::manrbClick);
    onChecked(yibanrb, &TForm4::yibanrbClick);
    onChecked(kuairb, &TForm4::kuairbClick);
    onChecked(manrb1, &TForm4::manrb1Click);
    onChecked(yibanrb1, &TForm4::yibanrb1Click);
    onChecked(kuairb1, &TForm4::kuairb1Click);
    connect(autosavelist, &QCheckBox::toggled, this, &TForm4::autosavelistClick);
    connect(autosavelog, &QCheckBox::toggled, this, &TForm4::autosavelogClick);
    connect(user, &QLineEdit::textChanged, this, &TForm4::userChange);
    connect(pwd, &QLineEdit::textChanged, this, &TForm4::pwdChange);
    // Only the user's own typing replaces a stored password that could not be read here.
    connect(pwd, &QLineEdit::textEdited, this, [this] { m_unreadablePassword.reset(); });
    connect(Button3, &QPushButton::clicked, this, &TForm4::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm4::Button4Click);
    connect(cjstart, &QPushButton::clicked, this, &TForm4::cjstartClick);
    connect(Button5, &QPushButton::clicked, this, &TForm4::Button5Click);
}

void TForm4::connectSubsystems()
{
    connect(Timer1, &QTimer::timeout, this, &TForm4::Timer1Timer);
    connect(web2, &browser::BrowserView::documentComplete, this, &TForm4::web2DocumentComplete);
    connect(web2, &browser::BrowserView::loadFailed, this, &TForm4::web2LoadFailed);
    connect(web1, &browser::BrowserView::documentComplete, this, &TForm4::web1DocumentComplete);
    connect(web1, &browser::BrowserView::loadFailed, this, &TForm4::web1LoadFailed);
    connect(webad, &browser::BrowserView::rendererGone, this, &TForm4::webadRendererGone);
    connect(web1, &browser::BrowserView::rendererGone, this, &TForm4::web1RendererGone);
    connect(&m_collector, &collector::Collector::harvested, ListBox1Items, &AddressListModel::append);
    connect(&m_collector, &collector::Collector::noKeywords, this, [this] {
        notice(QStringLiteral("提示"), QStringLiteral("请先添加关键字"));
    });
    connect(&m_signIn, &signin::SignIn::signedIn, this, [this] {
        Button5->setEnabled(false);
        notice(QStringLiteral("恭喜~"), QStringLiteral("已登录~！"));
    });
    connect(&m_signIn, &signin::SignIn::failed, this,
            [this] { notice(QStringLiteral("提示"), QStringLiteral("登录失败")); });
    connect(&m_signIn, &signin::SignIn::formNotReady, this,
            [this] { notice(QStringLiteral("提示"), QStringLiteral("登录表单未就绪")); });
    connect(&m_signIn, &signin::SignIn::noAnswer, this,
            [this] { notice(QStringLiteral("提示"), QStringLiteral("登录服务未响应")); });
}

// ---- collector and sign-in ----

void TForm4::cjstartClick() { m_collector.start(storage::speedCode(SessionSettings.collectSpeed)); }
void TForm4::Timer1Timer() { m_collector.tick(); }
void TForm4::web2DocumentComplete(const QString &) { m_collector.harvest(); }
void TForm4::web2LoadFailed(const QString &, browser::BrowserView::LoadFailure why) { m_collector.pageFailed(why); }
void TForm4::Button5Click() { m_signIn.submit(user->text(), pwd->text()); }
void TForm4::web1DocumentComplete(const QString &address) { m_signIn.follow(address); }
void TForm4::web1LoadFailed(const QString &address, browser::BrowserView::LoadFailure why)
{
    m_signIn.loadFailed(address, why);
}

// ---- a browser whose page died ----

// Back to what the window showed there; web2 needs nothing, the collector's next tick navigates it.
void TForm4::webadRendererGone() { webad->navigate(resources::BannerImageUrl); }
void TForm4::web1RendererGone() { web1->navigate(resources::BlogHomeUrl); }
