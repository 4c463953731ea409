#include "signin/SignIn.h"

#include "app/ServiceUrls.h"

namespace signin {

Step follow(int &state, const QString &address)
{
    Step step;
    if (state == Submitted) {
        step.requestProfile = true;
        state = ProfileRequested;
    }
    // Exact, whole-address comparisons: any other page (an error page, say) tells nothing.
    if (state == ProfileRequested && address == service::BlogProfileUrl)
        step.outcome = Step::SignedIn;
    if (state == ProfileRequested && address == service::BlogSignInRedirectUrl)
        step.outcome = Step::Failed;
    return step;
}

} // namespace signin
