#pragma once
// PlayFabAuth: the one client of the backend's account operations. It signs in silently with
// the device at start when the device is linked, signs in, registers and sends recovery mail
// for the account screens, links the device after the first e-mail sign-in and keeps the
// account's display name equal to the stored "Username".
//
// Every request has its own outcome text; AuthResult shows the outcome of the request
// started last, so a silent sign-in still in flight never answers for an e-mail sign-in.
#include <cstdint>
#include <deque>
#include <string>

#include "platform/core/Entity.h"
#include "platform/core/Event.h"

namespace vel {

template <class T> struct BackendResult;
struct LoginResult;
struct BackendError;
class BackendClient;

class PlayFabAuth : public Component {
    VEL_OBJECT(PlayFabAuth, Component)
public:
    // Raised after each successful sign-in.
    Event<> LoggedIn;
    // The game's title on the backend, from the backend client's settings (never shown).
    std::string titleId;

    // Outcome of the last request: empty while it runs, then rich text ("<color=lime>...").
    const std::string& AuthResult() const { return authResult_; }
    bool IsLoggedIn() const { return isLoggedIn_; }
    const std::string& PlayerPlayfabId() const { return playerPlayfabId_; }

    void Start() override;

    // Each returns the request's number, for OutcomeOf.
    uint64_t TrySignIn(std::string email, std::string password);
    uint64_t TryRegisterNewUser(std::string emailId, std::string password);
    uint64_t SendPasswordResetMail(std::string email);
    // The outcome of one request, once it has one.
    bool OutcomeOf(uint64_t request, std::string& outcome) const;

    // "<color=red>" + the part of the report after its first ':' + "</color>".
    static std::string FailureText(const std::string& report);

private:
    uint64_t Begin();
    void Finish(uint64_t request, const std::string& outcome);
    void OnSignedIn(uint64_t request, const BackendResult<LoginResult>& r);
    void OnFailed(uint64_t request, const BackendError& e);
    // The backend for a request, or null after failing the request for want of one.
    BackendClient* BackendOrFail(uint64_t request);

    std::string authResult_;
    bool isLoggedIn_ = false;
    std::string playerPlayfabId_;
    uint64_t nextRequest_ = 1;
    uint64_t latest_ = 0; // the request AuthResult belongs to
    std::deque<std::pair<uint64_t, std::string>> outcomes_;
};

} // namespace vel
