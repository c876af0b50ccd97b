/*
 * Connects to the authentication service once its dependencies check out, then runs register,
 * sign-in and reset-mail tasks against it. Start leads to Take, which stores the service pointer
 * that the account operations test first. The three operations go through RunTask, which clears
 * the shared result text and later fills it with one of three outcomes. OnDestroy drops the
 * subscription and the pointer.
 */
#include "accounts/FirebaseManager.h"

#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/online/AuthService.h"

namespace vel {

// False until Take has stored a service, because the null test stops before the call.
bool FirebaseManager::IsSignedIn() const { return auth_ && auth_->HasCurrentUser(); }

void FirebaseManager::Start() {
    // The answer may come after this component is gone, so the callback holds a Ref and tests it
    // before calling Take.
    Ref<FirebaseManager> self(this);
    AuthService::CheckAndFixDependenciesAsync([self](AuthService::DependencyStatus status) {
        if (!self) return;
        if (status == AuthService::DependencyStatus::Available) self->Take(AuthService::DefaultInstance());
        else Log::Error("Could not resolve all authentication dependencies: UnavailableMissing", &self->entity());
    });
}

void FirebaseManager::Take(AuthService* service) {
    auth_ = service;
    // The subscription number is kept because OnDestroy needs it to unsubscribe.
    if (auth_) stateSub_ = auth_->StateChanged.SubscribeOwned(this, [] { Log::Info("AuthStateChanged"); });
}

void FirebaseManager::OnDestroy() {
    // Unsubscribing needs the service pointer, so it comes before the pointer is cleared.
    if (auth_) auth_->StateChanged.Unsubscribe(stateSub_);
    auth_ = nullptr;
}

namespace {
// Runs one task with the three outcome texts it can end in.
template <class Start>
void RunTask(FirebaseManager* owner, std::string& result, Start start, const char* cancelled, const char* failed,
             const char* done) {
    // Empty text means the task has no outcome yet; without this the last task's text would still
    // show.
    result.clear();
    Ref<FirebaseManager> self(owner);
    // result refers to a member of the owner, so the Ref test must come before any write to it.
    start([self, &result, cancelled, failed, done](AuthService::TaskStatus status, const std::string& error) {
        if (!self) return;
        if (status == AuthService::TaskStatus::Canceled) {
            result = cancelled;
        } else if (status == AuthService::TaskStatus::Faulted) {
            Log::Error(error, &self->entity());
            result = failed;
        } else {
            result = done;
        }
    });
}
} // namespace

void FirebaseManager::RegisterNewUser(std::string email, std::string password) {
    // Without a service no task starts, and the caller gets the same text as for a failed one.
    if (!auth_) {
        authResult_ = "<color=red>Could not create account</color>";
        return;
    }
    // The lambda may borrow email and password by reference because RunTask calls it before
    // returning.
    RunTask(
        this, authResult_, [&](AuthService::TaskDone d) { auth_->CreateUserWithEmailAndPassword(email, password, d); },
        "Registration cancelled", "<color=red>Could not create account</color>",
        "<color=lime>Account created and signed in!</color>");
}

void FirebaseManager::SignIn(std::string email, std::string password) {
    if (!auth_) {
        authResult_ = "<color=red>Incorrect username or password</color>";
        return;
    }
    RunTask(
        this, authResult_, [&](AuthService::TaskDone d) { auth_->SignInWithEmailAndPassword(email, password, d); },
        "Sign in cancelled", "<color=red>Incorrect username or password</color>", "<color=lime>Sign in succesfull!</color>");
}

void FirebaseManager::SendPasswordResetMail(std::string email) {
    if (!auth_) {
        authResult_ = "<color=red>Could not send password reset email</color>";
        return;
    }
    RunTask(
        this, authResult_, [&](AuthService::TaskDone d) { auth_->SendPasswordResetEmail(email, d); },
        "Password reset cancelled", "<color=red>Could not send password reset email</color>",
        "<color=lime>Email sent succesfully. Check your inbox.</color>");
}

VEL_REGISTER(FirebaseManager) {
    t.ReadOnly("AuthResult", &FirebaseManager::AuthResult);
    t.ReadOnly("IsSignedIn", &FirebaseManager::IsSignedIn);
    t.Operation("RegisterNewUser", &FirebaseManager::RegisterNewUser);
    t.Operation("SignIn", &FirebaseManager::SignIn);
    t.Operation("SendPasswordResetMail", &FirebaseManager::SendPasswordResetMail);
}

} // namespace vel
