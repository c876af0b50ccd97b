/*
 * Runs the account screens: the three sliding panels for sign-in, registration and password reset,
 * the gate that holds back a menu entry until the player is signed in, the saved player name and
 * the busy spinner. Button clicks start one shared routine, which locks its button, sends a
 * request through PlayFabAuth, waits for that request's outcome and writes it to the panel's
 * feedback text. The gated entry works through the menu that hosts the gate: it shows the gate,
 * listens for its cancel event and, once the player is signed in, loads its scene through
 * UIManager. References to other components are looked up in Awake or Start and may be null, so
 * they are tested before use. The registrations at the end expose fields and operations by name.
 */
#include "accounts/AccountScreens.h"

#include "accounts/PlayFabAuth.h"
#include "settings/PrefKeys.h"
#include "missions/UIManager.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/core/Time.h"
#include "platform/online/BackendClient.h"
#include "platform/online/BackendProtocol.h"
#include "platform/prefs/Prefs.h"
#include "platform/ui/Controls.h"

namespace vel {

namespace {

// Counts code points, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are skipped.
// For "é", stored as C3 A9, C3 counts and A9 does not, giving 1. A letter followed by a separate
// combining accent counts as 2.
size_t Characters(const std::string& utf8) {
    size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

void Show(Image* spinner, bool on) {
    if (spinner) spinner->entity().SetActive(on);
}

// The callbacks passed in capture a raw `this`, so the owner's reference is tested at each click
// before the callback runs. A missing button is skipped, which lets a layout leave some out.
void OnClick(Button* button, Component* owner, std::function<void()> f) {
    if (!button) return;
    Ref<Component> self(owner);
    button->onClick.AddListener([self, f] {
        if (self) f();
    });
}

} // namespace

// ---------------------------------------------------------------- UI_Authentication

void UI_Authentication::OnEnable() {
    // Run hides its spinner and replaces the waiting text only in its last lines, which a stopped
    // routine never reaches, so both are reset here.
    for (Image* s : {signInSpinner.Get(), registrationSpinner.Get(), passwordResetSpinner.Get()}) Show(s, false);
    for (Text* t : {signInFeedback.Get(), registrationFeedback.Get(), passwordResetFeedback.Get()})
        if (t) t->text.clear();
    // A routine that was waiting stopped when the screens were hidden: its button works again.
    for (Button* b : {signInButton.Get(), registerButton.Get(), sendEmailButton.Get()})
        if (b) b->SetInteractable(true);
}

void UI_Authentication::Start() {
    uiMgr = FindObjectOfType<UIManager>();
    playfabAuth = FindObjectOfType<PlayFabAuth>();
    // Reads a field when the button is clicked, not when the handler is added. A missing field
    // gives an empty string, and the request is still made with it.
    auto text = [](const Ref<InputField>& f) { return f ? f->text() : std::string(); };
    OnClick(signInButton, this, [this, text] { StartRoutine(TrySignIn(text(signInUsername), text(signInPassword))); });
    OnClick(registerButton, this,
            [this, text] { StartRoutine(TryCreateNewAccount(text(registerUsername), text(registerPassword))); });
    OnClick(sendEmailButton, this, [this, text] { StartRoutine(TrySendPasswordResetMail(text(passwordResetUsername))); });
    OnClick(newAccountButton, this, [this] { OnNewAccountButtonClicked(); });
    OnClick(backToSignInButton, this, [this] { OnBackToSignInButtonClicked(); });
    OnClick(forgotPasswordButton, this, [this] { OnForgotPasswordButtonClicked(); });
    OnClick(backToSignInButton2, this, [this] { OnBackToSignInButton2Clicked(); });
}

void UI_Authentication::Update() {
    // The prompt is touched only while the registration panel is really visible. With no password
    // field the length counts as 0.
    if (!newAccountPanel || !newAccountPanel->activeInHierarchy() || !passwordLengthPrompt) return;
    size_t length = registerPassword ? Characters(registerPassword->text()) : 0;
    // A hint only: the register button stays usable and the server's rules decide.
    passwordLengthPrompt->SetActive(length < static_cast<size_t>(backend::kMinPasswordLength));
}

// Without a UIManager the panels are swapped at once instead of animated, so the player can still
// move between them. Either panel may be null; the other is still handled.
void UI_Authentication::Slide(Entity* out, Entity* in, int direction) {
    if (!uiMgr) {
        Log::Warning("Cannot slide the account panels, UIManager not found", &entity());
        if (out) out->SetActive(false);
        if (in) in->SetActive(true);
        return;
    }
    if (out) uiMgr->SlideOutOfView(out, direction, 1.f);
    if (in) uiMgr->SlideIntoView(in, direction, 1.f);
}

void UI_Authentication::OnNewAccountButtonClicked() { Slide(signInPanel, newAccountPanel, 1); }
void UI_Authentication::OnBackToSignInButtonClicked() { Slide(newAccountPanel, signInPanel, 1); }
void UI_Authentication::OnForgotPasswordButtonClicked() { Slide(signInPanel, forgotPasswordPanel, -1); }
void UI_Authentication::OnBackToSignInButton2Clicked() { Slide(forgotPasswordPanel, signInPanel, -1); }

Routine UI_Authentication::TrySignIn(std::string email, std::string password) {
    return Run(Action::SignIn, signInButton, signInSpinner, signInFeedback, "Signing in, please wait...",
               std::move(email), std::move(password));
}

Routine UI_Authentication::TryCreateNewAccount(std::string email, std::string password) {
    return Run(Action::Register, registerButton, registrationSpinner, registrationFeedback,
               "Creating account, please wait...", std::move(email), std::move(password));
}

Routine UI_Authentication::TrySendPasswordResetMail(std::string email) {
    return Run(Action::Reset, sendEmailButton, passwordResetSpinner, passwordResetFeedback, "Sending mail, please wait...",
               std::move(email), {});
}

// Shared body of the three requests. The parameters are taken by value because a coroutine keeps
// them in its frame, while references to the caller's strings could dangle during the wait.
Routine UI_Authentication::Run(Action action, Ref<Button> button, Ref<Image> spinner, Ref<Text> feedback,
                               std::string waiting, std::string email, std::string password) {
    // Locked until the outcome is shown, so a second click cannot send the same request again.
    // Only this button is locked: requests from other panels may overlap, which is why each is
    // followed by its own number.
    if (button) button->SetInteractable(false);
    Show(spinner, true);
    if (feedback) feedback->text = waiting;
    std::string outcome;
    if (!playfabAuth) {
        Log::Error("Cannot reach the accounts, PlayFabAuth not found", &entity());
        outcome = "<color=red>Accounts are not available</color>";
    } else {
        uint64_t request = action == Action::SignIn     ? playfabAuth->TrySignIn(email, password)
                           : action == Action::Register ? playfabAuth->TryRegisterNewUser(email, password)
                                                        : playfabAuth->SendPasswordResetMail(email);
        password.clear();
        // Every request ends (the client times out), so this wait ends too; it waits for this
        // request's own outcome, not for whichever answer comes first.
        Ref<PlayFabAuth> auth = playfabAuth;
        // Capturing by reference is sound here: `auth`, `request` and `outcome` live in the
        // coroutine frame, which lasts through the wait. Testing `auth` first ends the wait if the
        // component goes away, and the next line then supplies the message.
        co_await Until([&] { return !auth || auth->OutcomeOf(request, outcome); });
        if (!auth) outcome = "<color=red>Accounts are not available</color>";
    }
    // Both branches end here, so the button is freed even when there was no PlayFabAuth and
    // nothing was waited for.
    Show(spinner, false);
    if (feedback) feedback->text = outcome;
    if (button) button->SetInteractable(true);
}

// ---------------------------------------------------------------- RequiresSignIn

void RequiresSignIn::Awake() {
    mainMenu = FindObjectOfType<SignInGateHost>();
    uiMgr = FindObjectOfType<UIManager>();
}

namespace {
// Having no current backend client counts as signed out.
bool SignedIn() {
    BackendClient* b = BackendClient::Current();
    return b && b->IsClientLoggedIn();
}
} // namespace

// A signed-in player goes straight to the scene, or stays put when none is named. Otherwise the
// gate is shown, and the decision moves to OnSignInCancelled.
void RequiresSignIn::OnEnable() {
    if (SignedIn()) {
        if (!sceneToLoad.empty()) LoadTheScene();
        return;
    }
    if (!mainMenu) return;
    mainMenu->ShowSignInGate();
    // Since the subscription survives a disable, enabling this entry again would add a second
    // handler, and one cancel would then be answered twice.
    if (subscribedTo_) subscribedTo_->SignInCancelEvent.Unsubscribe(subscription_);
    subscribedTo_ = mainMenu;
    Ref<RequiresSignIn> self(this);
    subscription_ = mainMenu->SignInCancelEvent.SubscribeOwned(this, [self] {
        if (self) self->OnSignInCancelled();
    });
}

// Answers once per showing of the gate, then forgets the subscription. The sign-in state is
// checked afresh because the player may have signed in while the gate was open: still signed out
// returns to the default panel, signed in closes the window and loads the scene, if one is named.
void RequiresSignIn::OnSignInCancelled() {
    if (subscribedTo_) subscribedTo_->SignInCancelEvent.Unsubscribe(subscription_);
    subscribedTo_ = nullptr;
    subscription_ = 0;
    if (!SignedIn()) {
        if (mainMenu) mainMenu->ShowDefaultPanel();
        return;
    }
    if (sceneToLoad.empty()) return;
    if (uiMgr) uiMgr->CloseModalWindow();
    LoadTheScene();
}

void RequiresSignIn::LoadTheScene() {
    if (!uiMgr) {
        Log::Error("Cannot load scene, UIManager not found", &entity());
        return;
    }
    uiMgr->LoadScene(sceneToLoad, false, LoadSceneMode::Single, 1.f, 0.5f, true, false);
}

// ---------------------------------------------------------------- SaveUserName

void SaveUserName::Awake() {
    if (!field) field = GetComponent<InputField>();
}

void SaveUserName::Start() { LoadUsername(); }

// With no saved name the field keeps the text it already has.
void SaveUserName::LoadUsername() {
    if (!PlayerPrefs::HasKey(PrefKeys::Username)) {
        Log::Info("Username not saved yet", &entity());
        return;
    }
    if (field) field->SetText(PlayerPrefs::GetString(PrefKeys::Username));
}

// Runs only when called, for instance through its registered operation; editing the field alone
// stores nothing. A failed save is logged and not reported to the caller.
void SaveUserName::SaveUsername() {
    if (!field) {
        Log::Warning("No name field to save the username from", &entity());
        return;
    }
    PlayerPrefs::SetString(PrefKeys::Username, field->text());
    if (!PlayerPrefs::Save()) Log::Warning("The preferences could not be saved");
}

// ---------------------------------------------------------------- UISpinner

void UISpinner::Update() {
    // Unscaled time keeps the spinner turning when game time is slowed or paused. The remainder
    // keeps the angle between -360 and 360, so float precision does not fade over a long wait: at
    // -270 degrees a second, half a second from -300 gives -435, stored as -75.
    angle_ = std::fmod(angle_ + degreesPerSecond * Time::unscaledDeltaTime(), 360.f);
    transform().SetLocalEulerAngles(Vec3(0.f, 0.f, angle_));
}

// ---------------------------------------------------------------- registration

VEL_REGISTER(SignInGateHost) {
    // These point to pure virtual methods, so a call through them reaches the deriving menu's own
    // version.
    t.Operation("ShowSignInGate", &SignInGateHost::ShowSignInGate);
    t.Operation("ShowDefaultPanel", &SignInGateHost::ShowDefaultPanel);
}

// `playfabAuth` and `uiMgr` are not registered, as Start overwrites them with what it finds.
VEL_REGISTER(UI_Authentication) {
    VEL_FIELD(signInPanel);
    VEL_FIELD(newAccountPanel);
    VEL_FIELD(forgotPasswordPanel);
    VEL_FIELD(passwordLengthPrompt);
    VEL_FIELD(signInButton);
    VEL_FIELD(newAccountButton);
    VEL_FIELD(registerButton);
    VEL_FIELD(forgotPasswordButton);
    VEL_FIELD(sendEmailButton);
    VEL_FIELD(backToSignInButton);
    VEL_FIELD(backToSignInButton2);
    VEL_FIELD(signInUsername);
    VEL_FIELD(signInPassword);
    VEL_FIELD(registerUsername);
    VEL_FIELD(registerPassword);
    VEL_FIELD(passwordResetUsername);
    VEL_FIELD(signInSpinner);
    VEL_FIELD(registrationSpinner);
    VEL_FIELD(passwordResetSpinner);
    VEL_FIELD(signInFeedback);
    VEL_FIELD(registrationFeedback);
    VEL_FIELD(passwordResetFeedback);
    t.Operation("OnNewAccountButtonClicked", &UI_Authentication::OnNewAccountButtonClicked);
    t.Operation("OnBackToSignInButtonClicked", &UI_Authentication::OnBackToSignInButtonClicked);
    t.Operation("OnForgotPasswordButtonClicked", &UI_Authentication::OnForgotPasswordButtonClicked);
    t.Operation("OnBackToSignInButton2Clicked", &UI_Authentication::OnBackToSignInButton2Clicked);
}

// Only the scene name is registered; Awake looks up the menu and the UIManager.
VEL_REGISTER(RequiresSignIn) {
    VEL_FIELD(sceneToLoad);
    t.Operation("OnSignInCancelled", &RequiresSignIn::OnSignInCancelled);
}

VEL_REGISTER(SaveUserName) {
    VEL_FIELD(field);
    t.Operation("LoadUsername", &SaveUserName::LoadUsername);
    t.Operation("SaveUsername", &SaveUserName::SaveUsername);
}

VEL_REGISTER(UISpinner) { VEL_FIELD(degreesPerSecond); }

} // namespace vel
