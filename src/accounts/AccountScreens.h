#pragma once
// The account screens and what leads to them: the sign-in gate's host (a role the main menu
// plays), the three account panels (UI_Authentication), the sign-in requirement of a menu
// entry (RequiresSignIn), the player-name field (SaveUserName) and the spinners.
#include <string>

#include "platform/core/Entity.h"
#include "platform/core/Event.h"
#include "platform/core/Routine.h"

namespace vel {

class Button;
class Image;
class InputField;
class Text;
class UIManager;
class PlayFabAuth;

// The menu that hosts the sign-in gate. The main menu derives from it, so the account code
// reaches the gate without knowing the menu.
class SignInGateHost : public Component {
    VEL_OBJECT(SignInGateHost, Component)
public:
    // Raised when the gate's cancel button is pressed. Shared by nobody else: one per menu.
    Event<> SignInCancelEvent;
    // Shows the gate as a modal window.
    virtual void ShowSignInGate() = 0;
    // Shows the menu's first panel alone.
    virtual void ShowDefaultPanel() = 0;
};

class UI_Authentication : public Component {
    VEL_OBJECT(UI_Authentication, Component)
public:
    Ref<Entity> signInPanel, newAccountPanel, forgotPasswordPanel;
    Ref<Entity> passwordLengthPrompt; // shown while the new password is too short
    Ref<Button> signInButton, newAccountButton, registerButton, forgotPasswordButton, sendEmailButton,
        backToSignInButton, backToSignInButton2;
    // The "username" fields hold the e-mail address.
    Ref<InputField> signInUsername, signInPassword, registerUsername, registerPassword, passwordResetUsername;
    Ref<Image> signInSpinner, registrationSpinner, passwordResetSpinner;
    Ref<Text> signInFeedback, registrationFeedback, passwordResetFeedback;
    Ref<PlayFabAuth> playfabAuth; // found before the first frame
    Ref<UIManager> uiMgr;         // found before the first frame

    void OnEnable() override;
    void Start() override;
    void Update() override;

    void OnNewAccountButtonClicked();
    void OnBackToSignInButtonClicked();
    void OnForgotPasswordButtonClicked();
    void OnBackToSignInButton2Clicked();

    Routine TrySignIn(std::string email, std::string password);
    Routine TryCreateNewAccount(std::string email, std::string password);
    Routine TrySendPasswordResetMail(std::string email);

private:
    enum class Action { SignIn, Register, Reset };
    Routine Run(Action action, Ref<Button> button, Ref<Image> spinner, Ref<Text> feedback, std::string waiting,
                std::string email, std::string password);
    void Slide(Entity* out, Entity* in, int direction);
};

class RequiresSignIn : public Component {
    VEL_OBJECT(RequiresSignIn, Component)
public:
    std::string sceneToLoad; // may be empty
    Ref<SignInGateHost> mainMenu; // found at creation
    Ref<UIManager> uiMgr;         // found at creation

    void Awake() override;
    // The subscription outlives a disable: the gate answers even after the menu hid this entry.
    void OnEnable() override;
    void OnSignInCancelled();

private:
    void LoadTheScene();
    int subscription_ = 0;
    Ref<SignInGateHost> subscribedTo_;
};

class SaveUserName : public Component {
    VEL_OBJECT(SaveUserName, Component)
public:
    Ref<InputField> field; // the text field on the same entity when not set

    void Awake() override;
    void Start() override;
    void LoadUsername();
    void SaveUsername();
};

// Turns its rectangle steadily while shown: the busy sign of the account screens.
class UISpinner : public Component {
    VEL_OBJECT(UISpinner, Component)
public:
    float degreesPerSecond = -270.f; // clockwise
    void Update() override;

private:
    float angle_ = 0.f;
};

} // namespace vel
