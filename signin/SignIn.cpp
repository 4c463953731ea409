#include "signin/SignIn.h"

#include "browser/BrowserView.h"
#include "resources/ServiceUrls.h"

#include <algorithm>
#include <utility>

namespace signin {

SignIn::SignIn(QObject *parent) : QObject(parent)
{
    m_answerTimer.setSingleShot(true);
    m_homeTimer.setSingleShot(true);
    // A bound a user waits out is kept to the millisecond, not rounded by 5%.
    m_answerTimer.setTimerType(Qt::PreciseTimer);
    m_homeTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_answerTimer, &QTimer::timeout, this, &SignIn::timedOut);
    connect(&m_homeTimer, &QTimer::timeout, this, [this] {
        if (m_step == Step::Home)
            Q_EMIT formNotReady();
    });
    // Whatever tells a press its outcome ends it, from wherever in the steps it is told. Made
    // first, these run before anyone who shows the notice.
    connect(this, &SignIn::signedIn, this, &SignIn::settle);
    connect(this, &SignIn::failed, this, &SignIn::settle);
    connect(this, &SignIn::formNotReady, this, &SignIn::settle);
    connect(this, &SignIn::noAnswer, this, &SignIn::settle);
}

void SignIn::attach(browser::BrowserView *blogBrowser) { m_browser = blogBrowser; }

void SignIn::setBounds(int answerMs, int homeMs)
{
    m_answerMs = answerMs;
    m_homeMs = homeMs;
}

void SignIn::submit(const QString &account, const QString &password)
{
    if (!m_browser) {
        Q_EMIT formNotReady();
        return;
    }
    if (m_step != Step::None)
        return;
    m_step = Step::Form;
    m_answerTimer.start(m_answerMs);
    if (m_held == Held::Page || m_held == Held::Nothing)
        askForm(account, password, m_held == Held::Nothing);
    else
        fetchHome(account, password);
}

// The browser's last load failed, or the sign-in's own way home is still under way, or the
// first page has not come (the service held it): the press asks for the home page once more,
// and fills the form on the page that comes, not on one about to be replaced.
void SignIn::fetchHome(const QString &account, const QString &password)
{
    m_step = Step::Home;
    m_account = account;
    m_password = password;
    m_homeTimer.start(std::min(m_homeMs, m_answerTimer.remainingTime()));
    go(resources::BlogHomeUrl);
}

namespace {
// The account and password go to the service alone: into its own form, on its own home page.
browser::BrowserView::Form serviceForm()
{
    return {formElements(), resources::BlogHost, {resources::SignInHost, resources::BlogHost}};
}
} // namespace

// One look at the page finds the form and checks it is the service's own. A page that came
// without the form is not asked for again: the service changed its page, and asking again would
// only ask the same. Before the first page has ended, the form may be there already (a picture
// of the page still loading); only when it is not is the page asked for.
void SignIn::askForm(const QString &account, const QString &password, bool fetchAgain)
{
    QPointer<SignIn> self(this);
    const quint64 press = m_press;
    m_browser->findForm(serviceForm(), [self, press, account, password, fetchAgain](browser::BrowserView::FormCheck check,
                                                                                    const QString &load) {
        // Detached (the window is going), or the press ended meanwhile: nobody to tell.
        if (!self || !self->m_browser || self->m_press != press)
            return;
        if (check == browser::BrowserView::FormCheck::Found)
            self->fill(load, account, password);
        else if (check == browser::BrowserView::FormCheck::Missing && fetchAgain)
            self->fetchHome(account, password);
        else
            Q_EMIT self->formNotReady();
    });
}

// One step after the other, each on the page's answer to the last: the button is pressed only on
// a form that took both texts, and until the page has run the press, a page that completes (the
// home page finishing its load) is no answer to it. Each step carries the identity of the document
// whose form was checked: a page that has moved on since gets nothing.
void SignIn::fill(const QString &load, const QString &account, const QString &password)
{
    QPointer<SignIn> self(this);
    auto notReady = [self] {
        if (self && self->m_browser)
            Q_EMIT self->formNotReady();
    };
    const browser::BrowserView::Form form = serviceForm();
    m_browser->setValue(form, load, AccountField, account, [self, form, load, password, notReady](bool filled) {
        if (!self || !self->m_browser || !filled)
            return notReady();
        self->m_browser->setValue(form, load, PasswordField, password, [self, form, load, notReady](bool filled) {
            if (!self || !self->m_browser || !filled)
                return notReady();
            self->m_browser->click(form, load, SubmitButton, [self, notReady](bool pressed) {
                if (!self || !pressed)
                    return notReady();
                self->SignInState = State::Submitted;
            });
        });
    });
}

void SignIn::follow(const QString &address)
{
    if (!m_browser)
        return;
    m_held = Held::Page;
    if (m_step == Step::Home) {
        m_homeTimer.stop();
        m_step = Step::Form;
        askForm(std::exchange(m_account, QString()), std::exchange(m_password, QString()), false);
        return;
    }
    if (SignInState == State::Submitted) {
        go(resources::BlogProfileUrl);
        SignInState = State::ProfileRequested;
        if (m_step == Step::Form)
            m_step = Step::Profile;
    }
    // Exact, whole-address comparisons: any other page tells nothing, and the press is told
    // at its bound.
    if (SignInState == State::ProfileRequested && address == resources::BlogProfileUrl) {
        go(resources::BlogHomeUrl);
        Q_EMIT signedIn();
    }
    if (SignInState == State::ProfileRequested && address == resources::BlogSignInRedirectUrl) {
        go(resources::BlogHomeUrl);
        Q_EMIT failed();
    }
}

void SignIn::loadFailed(const QString &, browser::BrowserView::LoadFailure why)
{
    // Another load took its place, and that one will tell.
    if (!m_browser || why == browser::BrowserView::LoadFailure::Stopped)
        return;
    m_held = Held::Failure;
    if (m_step == Step::Home)
        Q_EMIT formNotReady();
    else if (awaitingService())
        stepFailed();
}

// The form's post is on its way once the page has run the press.
bool SignIn::awaitingService() const
{
    return m_step == Step::Profile || (m_step == Step::Form && SignInState == State::Submitted);
}

void SignIn::timedOut()
{
    if (awaitingService())
        stepFailed();
    else if (m_step != Step::None)
        Q_EMIT formNotReady();
}

// Back at rest, so that a late page of the abandoned step answers nothing, and the browser back
// at the home page, which ends the step's load and brings the form for the next press.
void SignIn::stepFailed()
{
    SignInState = State::NoAttempt;
    go(resources::BlogHomeUrl);
    Q_EMIT noAnswer();
}

// Until this load ends the browser holds nothing a press can count on: a press meanwhile asks
// for the home page itself.
void SignIn::go(const QString &address)
{
    m_held = Held::Going;
    m_browser->navigate(address);
}

void SignIn::settle()
{
    m_step = Step::None;
    ++m_press;
    m_answerTimer.stop();
    m_homeTimer.stop();
    m_account.clear();
    m_password.clear();
}

} // namespace signin
