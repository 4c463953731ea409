#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "browser/BrowserView.h"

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

    // The longest a press waits for its notice: the engine's own time-outs run to minutes.
    static constexpr int AnswerBoundMs = 12000;
    // Within it, the longest it waits for the home page it asked for again.
    static constexpr int HomeBoundMs = 6000;

    explicit SignIn(QObject *parent = nullptr);

    void attach(browser::BrowserView *blogBrowser);
    // Other bounds than the two above, for tests that cannot wait seconds.
    void setBounds(int answerMs, int homeMs);

    State signInState() const { return SignInState; }
    // From a press until its notice.
    bool pressInFlight() const { return m_step != Step::None; }

    // Fills the form of the page now in the blog browser and presses its button. The sign-in
    // counts as submitted once the page has run the press; a form that is not all there, or not
    // the service's own on the service's home page, is neither filled nor pressed, and tells
    // formNotReady(). When the browser holds no page because its last load failed, or none has
    // ended yet, the home page is asked for once more first. Every press ends in one notice
    // within AnswerBoundMs; a press while one is in flight starts nothing and is answered by
    // that one's notice.
    void submit(const QString &account, const QString &password);
    // A page completed in the blog browser at address.
    void follow(const QString &address);
    // A load in the blog browser ended without a page.
    void loadFailed(const QString &address, browser::BrowserView::LoadFailure why);

Q_SIGNALS:
    void signedIn();
    void failed();
    void formNotReady();
    // A step of the sign-in (the form's post, the profile page) came to no page in time, or
    // to none at all.
    void noAnswer();

private:
    // Where a press is: the home page asked for again, the form filled and pressed (then the
    // post under way once SignInState says Submitted), the profile page asked for.
    enum class Step { None,
                      Home,
                      Form,
                      Profile };
    // What the browser holds: no load has ended yet; a load of the sign-in's own is under way;
    // what the last load that ended left, a page or a failure.
    enum class Held { Nothing,
                      Going,
                      Page,
                      Failure };

    void fetchHome(const QString &account, const QString &password);
    void askForm(const QString &account, const QString &password, bool fetchAgain);
    void fill(const QString &load, const QString &account, const QString &password);
    bool awaitingService() const;
    void timedOut();
    void stepFailed();
    void go(const QString &address);
    void settle();

    QPointer<browser::BrowserView> m_browser;
    State SignInState = State::NoAttempt;
    Step m_step = Step::None;
    Held m_held = Held::Nothing;
    quint64 m_press = 0;
    QString m_account; // the press's texts while its home page is on the way
    QString m_password;
    int m_answerMs = AnswerBoundMs;
    int m_homeMs = HomeBoundMs;
    QTimer m_answerTimer;
    QTimer m_homeTimer;
};

} // namespace signin
