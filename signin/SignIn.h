#pragma once

#include <QString>
#include <QStringList>

namespace signin {

// Names of the service's sign-in form elements on its home page.
inline const QString AccountField = QStringLiteral("loginname");
inline const QString PasswordField = QStringLiteral("loginpass");
inline const QString SubmitButton = QStringLiteral("loginButton");
inline QStringList formElements() { return {AccountField, PasswordField, SubmitButton}; }

enum State { NoAttempt = 0, Submitted = 1, ProfileRequested = 2 };

// What one completed page of the blog browser calls for.
struct Step
{
    bool requestProfile = false;
    enum Outcome { None, SignedIn, Failed } outcome = None;
};

// Follows a sign-in through the pages the blog browser completes: after the submit the first page
// asks for the profile page; where that lands tells the outcome. state moves as it goes.
Step follow(int &state, const QString &address);

} // namespace signin
