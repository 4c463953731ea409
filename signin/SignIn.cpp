#include "signin/SignIn.h"

#include "browser/BrowserView.h"
#include "resources/ServiceUrls.h"

namespace signin {

SignIn::SignIn(QObject *parent) : QObject(parent) {}

void SignIn::attach(browser::BrowserView *blogBrowser) { m_browser = blogBrowser; }

void SignIn::submit(const QString &account, const QString &password)
{
    if (!m_browser) {
        Q_EMIT formNotReady();
        return;
    }
    QPointer<SignIn> self(this);
    m_browser->findElements(formElements(), [self, account, password](const QStringList &missing) {
        // Detached (the window is going): nobody to tell.
        if (!self || !self->m_browser)
            return;
        if (!missing.isEmpty())
            Q_EMIT self->formNotReady();
        else
            self->fill(account, password);
    });
}

namespace {
// The account and password go to the service alone: into its own form, on its own home page.
browser::BrowserView::Form serviceForm()
{
    return {formElements(), resources::BlogHost, {resources::SignInHost, resources::BlogHost}};
}
} // namespace

// One step after the other, each on the page's answer to the last: the button is pressed only on
// a form that took both texts, and until the page has run the press, a page that completes (the
// home page finishing its load) is no answer to it. Each step carries the identity of the document
// whose form was checked: a page that has moved on since gets nothing.
void SignIn::fill(const QString &account, const QString &password)
{
    QPointer<SignIn> self(this);
    auto notReady = [self] {
        if (self && self->m_browser)
            Q_EMIT self->formNotReady();
    };
    const browser::BrowserView::Form form = serviceForm();
    m_browser->findForm(form, [self, form, account, password, notReady](browser::BrowserView::FormCheck check,
                                                                        const QString &load) {
        if (!self || !self->m_browser || check != browser::BrowserView::FormCheck::Found)
            return notReady();
        self->m_browser->setValue(form, load, AccountField, account, [self, form, load, password, notReady](bool filled) {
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
    });
}

void SignIn::follow(const QString &address)
{
    if (!m_browser)
        return;
    if (SignInState == State::Submitted) {
        m_browser->navigate(resources::BlogProfileUrl);
        SignInState = State::ProfileRequested;
    }
    // Exact, whole-address comparisons: any other page (an error page, say) tells nothing.
    if (SignInState == State::ProfileRequested && address == resources::BlogProfileUrl) {
        m_browser->navigate(resources::BlogHomeUrl);
        Q_EMIT signedIn();
    }
    if (SignInState == State::ProfileRequested && address == resources::BlogSignInRedirectUrl) {
        m_browser->navigate(resources::BlogHomeUrl);
        Q_EMIT failed();
    }
}

} // namespace signin
