#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace browser {
class BrowserView;
}

namespace signin {

// Names of the service's sign-in form elements on its home page.
inline const QString AccountField = QStringLiteral("loginname");
inline const QString PasswordField = QStringLiteral("loginpass");
inline const QString SubmitButton = QStringLiteral("loginButton");
inline QStringList formElements() { return {AccountField, PasswordField, SubmitButton}; }

// Signs in through the service's own form in the blog browser, then asks for the profile page:
// where that lands tells whether the sign-in held.
class SignIn : public QObject
{
    Q_OBJECT
public:
    // SignInState: no attempt yet; the form submitted; the profile page asked for.
    enum class State { NoAttempt,
                       Submitted,
                       ProfileRequested };
    Q_ENUM(State)

    explicit SignIn(QObject *parent = nullptr);

    void attach(browser::BrowserView *blogBrowser);

    State signInState() const { return SignInState; }

    // Fills the form of the page now in the blog browser and presses its button. The sign-in
    // counts as submitted once the page has run the press; a form that is not all there, or not
    // the service's own on the service's home page, is neither filled nor pressed, and tells
    // formNotReady().
    void submit(const QString &account, const QString &password);
    // A page completed in the blog browser at address.
    void follow(const QString &address);

Q_SIGNALS:
    void signedIn();
    void failed();
    void formNotReady();

private:
    void fill(const QString &account, const QString &password);

    QPointer<browser::BrowserView> m_browser;
    State SignInState = State::NoAttempt;
};

} // namespace signin
