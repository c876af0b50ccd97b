/*
 * Keeps a signed-in user of its own on top of the backend client's account requests. Registering
 * and signing in pass false for becomeSession, so the backend client's ticket and player id stay
 * as they were and SetUser alone records who is signed in here. The callbacks turn a failed result
 * into a task status and hand on its report text.
 */
#include "platform/online/AuthService.h"

#include "platform/online/BackendProtocol.h"
#include "platform/online/OnlineServices.h"

namespace vel {

namespace {
// Cancelled is the one code told apart; a RequestTimeout, for example, ends as Faulted.
AuthService::TaskStatus StatusOf(const BackendError& e) {
    return e.code == backend::Error::Cancelled ? AuthService::TaskStatus::Canceled : AuthService::TaskStatus::Faulted;
}
} // namespace

void AuthService::CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> done) {
    OnlineServices* o = OnlineServices::Current();
    if (!o) {
        // With no online services there is nothing to post to, so this answer runs inside the call
        // itself.
        done(DependencyStatus::UnavailableMissing);
        return;
    }
    DependencyStatus s = o->backend().configured() ? DependencyStatus::Available : DependencyStatus::UnavailableMissing;
    o->Post([done = std::move(done), s] { done(s); });
}

AuthService* AuthService::DefaultInstance() {
    OnlineServices* o = OnlineServices::Current();
    return o ? &o->auth() : nullptr;
}

void AuthService::SetUser(const std::string& id) {
    if (id == currentUser_) return;
    currentUser_ = id;
    StateChanged.Raise();
}

void AuthService::CreateUserWithEmailAndPassword(const std::string& email, const std::string& password, TaskDone done) {
    backend_.RegisterUser(
        email, password, {}, true,
        [this, done](const BackendResult<LoginResult>& r) {
            if (!r.ok) return done(StatusOf(r.error), r.error.Report());
            // The user is set before done runs, so currentUser() is already the new one there.
            SetUser(r.value.playerId);
            done(TaskStatus::Completed, {});
        },
        false);
}

void AuthService::SignInWithEmailAndPassword(const std::string& email, const std::string& password, TaskDone done) {
    backend_.LoginWithEmailAddress(
        email, password,
        [this, done](const BackendResult<LoginResult>& r) {
            if (!r.ok) return done(StatusOf(r.error), r.error.Report());
            SetUser(r.value.playerId);
            done(TaskStatus::Completed, {});
        },
        false);
}

void AuthService::SendPasswordResetEmail(const std::string& email, TaskDone done) {
    backend_.SendAccountRecoveryEmail(email, [done](const BackendResult<NoReply>& r) {
        if (!r.ok) return done(StatusOf(r.error), r.error.Report());
        done(TaskStatus::Completed, {});
    });
}

} // namespace vel
