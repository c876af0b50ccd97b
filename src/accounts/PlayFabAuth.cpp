/*
 * Runs account requests against the game backend and turns each answer into a line of rich text.
 * Begin numbers a request and makes it the latest, the backend answers through a callback, and
 * Finish files the outcome under that number. Successful sign-ins pass through OnSignedIn, which
 * updates the login state, links the device and brings the display name into line with the stored
 * one. Failures pass through OnFailed, which logs the report and finishes the request. Callbacks
 * hold a Ref and do nothing to the component once it is gone.
 */
#include "accounts/PlayFabAuth.h"

#include "settings/PrefKeys.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/online/BackendClient.h"
#include "platform/online/BackendProtocol.h"
#include "platform/online/Device.h"
#include "platform/prefs/Prefs.h"

namespace vel {

namespace {
// Stands in for the player's name while none is stored, and is sent to the backend as the display
// name.
constexpr const char* kNoName = "NoName";
// Bounds the outcome history, which would otherwise grow with each request for as long as the
// component lives.
constexpr size_t kKeptOutcomes = 32;

BackendError NoBackend() {
    return BackendError{backend::Error::NotConfigured, "No game server is set up", 0};
}
} // namespace

std::string PlayFabAuth::FailureText(const std::string& report) {
    // Without a colon the whole report is shown. Text after the first colon is kept as it is,
    // leading space included: "Login: bad password" gives " bad password" between the tags.
    size_t colon = report.find(':');
    return "<color=red>" + (colon == std::string::npos ? report : report.substr(colon + 1)) + "</color>";
}

uint64_t PlayFabAuth::Begin() {
    uint64_t id = nextRequest_++;
    // From here on, outcomes of earlier requests no longer reach authResult_.
    latest_ = id;
    authResult_.clear();
    return id;
}

void PlayFabAuth::Finish(uint64_t request, const std::string& outcome) {
    // Each outcome is stored, even of an overtaken request. The oldest go first: the 33rd outcome
    // pushes out the first.
    outcomes_.emplace_back(request, outcome);
    while (outcomes_.size() > kKeptOutcomes) outcomes_.pop_front();
    // If silent sign-in 1 answers after e-mail sign-in 2 has begun, its text is kept for OutcomeOf
    // but does not replace what the screen shows.
    if (request == latest_) authResult_ = outcome;
}

bool PlayFabAuth::OutcomeOf(uint64_t request, std::string& outcome) const {
    for (auto& [id, text] : outcomes_)
        if (id == request) {
            outcome = text;
            return true;
        }
    // False covers a request still running, an unknown number and an outcome already dropped; the
    // caller's string is left untouched.
    return false;
}

void PlayFabAuth::Start() {
    BackendClient* backend = BackendClient::Current();
    if (backend) titleId = backend->settings().titleId;
    // Returns before Begin, so a start without a linked device uses no request number and leaves
    // the result text alone.
    if (PlayerPrefs::GetString(PrefKeys::DeviceIdLinked, "no") != "yes") return;
    std::string device = Device::UniqueIdentifier();
    uint64_t request = Begin();
    if (!backend || device.empty()) {
        OnFailed(request, NoBackend());
        return;
    }
    Ref<PlayFabAuth> self(this);
    backend->LoginWithDeviceId(device, [self, request](const BackendResult<LoginResult>& r) {
        if (!self) return;
        if (r.ok) {
            self->OnSignedIn(request, r);
            return;
        }
        // The link is gone (the account moved the device, or the server forgot it): the next
        // e-mail sign-in links again.
        if (r.error.code == backend::Error::DeviceNotLinked)
            PlayerPrefs::SetString(PrefKeys::DeviceIdLinked, "no");
        self->OnFailed(request, r.error);
    });
}

uint64_t PlayFabAuth::TrySignIn(std::string email, std::string password) {
    // Begin comes before the backend lookup, so even a request that fails at once has a number and
    // an outcome.
    uint64_t request = Begin();
    BackendClient* backend = BackendOrFail(request);
    if (!backend) return request;
    Ref<PlayFabAuth> self(this);
    backend->LoginWithEmailAddress(email, password, [self, request](const BackendResult<LoginResult>& r) {
        if (!self) return;
        if (r.ok) self->OnSignedIn(request, r);
        else self->OnFailed(request, r.error);
    });
    return request;
}

void PlayFabAuth::OnSignedIn(uint64_t request, const BackendResult<LoginResult>& r) {
    // A sign-in that answers after a later one has already succeeded changes nothing.
    if (r.value.current) {
        // State is set before LoggedIn is raised so listeners read the new player id. Finish runs
        // after them, so this request's outcome is not yet filed while they run.
        isLoggedIn_ = true;
        playerPlayfabId_ = r.value.playerId;
        if (LoggedIn.Count() > 0) LoggedIn.Raise();
    }
    Finish(request, "<color=lime>Sign In Successfull</color>");
    // An overtaken sign-in has its outcome recorded but must not link the device or rename the
    // account.
    if (!r.value.current) return;
    BackendClient* backend = BackendClient::Current();
    if (!backend) return;
    // A missing entry counts as "no". After a silent sign-in the entry is "yes", so no second link
    // request is sent.
    if (PlayerPrefs::GetString(PrefKeys::DeviceIdLinked, "no") == "no") {
        std::string device = Device::UniqueIdentifier();
        if (device.empty()) {
            Log::Warning("This device has no identifier to link to the account", &entity());
        } else {
            // forceLink: this install's identifier now stands for the account signed in on it.
            backend->LinkDeviceId(device, true, [](const BackendResult<NoReply>& link) {
                if (!link.ok) {
                    Log::Error(link.error.Report());
                    return;
                }
                // Written only once the server confirms the link; marking it earlier would make
                // the next start try a silent sign-in that may not be linked.
                PlayerPrefs::SetString(PrefKeys::DeviceIdLinked, "yes");
                if (!PlayerPrefs::Save()) Log::Warning("The preferences could not be saved");
            });
        }
    }
    std::string username = PlayerPrefs::GetString(PrefKeys::Username, kNoName);
    // Compared first, so a sign-in with matching names sends no update.
    if (r.value.displayName != username) {
        backend->UpdateUserTitleDisplayName(username, [](const BackendResult<std::string>& u) {
            if (u.ok) Log::Info("Display name updated to " + u.value);
            else Log::Error(u.error.Report());
        });
    }
}

BackendClient* PlayFabAuth::BackendOrFail(uint64_t request) {
    BackendClient* backend = BackendClient::Current();
    // The request is finished here, so callers that get null just return its number.
    if (!backend) OnFailed(request, NoBackend());
    return backend;
}

void PlayFabAuth::OnFailed(uint64_t request, const BackendError& e) {
    std::string report = e.Report();
    Log::Error(report);
    // The log receives the full report, the player the part chosen by FailureText.
    Finish(request, FailureText(report));
}

uint64_t PlayFabAuth::TryRegisterNewUser(std::string emailId, std::string password) {
    uint64_t request = Begin();
    BackendClient* backend = BackendOrFail(request);
    if (!backend) return request;
    Ref<PlayFabAuth> self(this);
    std::string name = PlayerPrefs::GetString(PrefKeys::Username, kNoName);
    backend->RegisterUser(emailId, password, name, false, [self, request](const BackendResult<LoginResult>& r) {
        if (!self) return;
        // A registration finishes its request without touching isLoggedIn_ or raising LoggedIn;
        // those change in OnSignedIn.
        if (!r.ok) return self->OnFailed(request, r.error);
        // The player id only: the address and password stay out of the log.
        Log::Info("New user registered with player id " + r.value.playerId);
        self->Finish(request, "<color=lime>Registration Successful</color>");
    });
    return request;
}

uint64_t PlayFabAuth::SendPasswordResetMail(std::string email) {
    uint64_t request = Begin();
    BackendClient* backend = BackendOrFail(request);
    if (!backend) return request;
    Ref<PlayFabAuth> self(this);
    backend->SendAccountRecoveryEmail(email, [self, request](const BackendResult<NoReply>& r) {
        if (!self) return;
        if (!r.ok) return self->OnFailed(request, r.error);
        self->Finish(request, "<color=lime>Password recovery email sent succesfully</color>");
    });
    return request;
}

VEL_REGISTER(PlayFabAuth) {
    VEL_FIELD(titleId);
    t.ReadOnly("AuthResult", &PlayFabAuth::AuthResult);
    t.ReadOnly("IsLoggedIn", &PlayFabAuth::IsLoggedIn);
    t.ReadOnly("PlayerPlayfabId", &PlayFabAuth::PlayerPlayfabId);
}

} // namespace vel
