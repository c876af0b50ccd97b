// The account screens as the game ships them (the SignInGate template over the Core scene)
// against a real backend: spinners, waiting texts, outcomes, slides, the password hint, a
// server that never answers; the sign-in requirement of a menu entry; the name field.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "accounts/AccountScreens.h"
#include "accounts/PlayFabAuth.h"
#include "settings/PrefKeys.h"
#include "missions/UIManager.h"
#include "platform/core/Reflect.h"
#include "platform/core/Scene.h"
#include "platform/prefs/Prefs.h"
#include "platform/ui/Controls.h"
#include "tests/accounts/AccountsTestUtil.h"

namespace vel {

// A main menu that only counts what the account code asks of it.
class StubMenu : public SignInGateHost {
    VEL_OBJECT(StubMenu, SignInGateHost)
public:
    // Counted rather than flagged, so a test also notices a gate or panel that is shown twice.
    int gates = 0, defaults = 0;
    void ShowSignInGate() override { ++gates; }
    void ShowDefaultPanel() override { ++defaults; }
};
VEL_REGISTER(StubMenu) {}

namespace {

// The sign-in gate as the player meets it, with the account client beside it. Both pointers can be
// null when loading fails, so tests assert on them before use.
struct GateWorld : AccountsWorld {
    UI_Authentication* gate = nullptr;
    PlayFabAuth* auth = nullptr;
    explicit GateWorld(const std::string& url, int timeoutMs = 5000) : AccountsWorld(url, timeoutMs) {
        // Core has to be loaded first: it provides the canvas that the gate is placed on and the
        // account client looked up below.
        Scene* core = engine->scenes().LoadSceneNow("Core");
        EXPECT_NE(core, nullptr);
        Entity* canvas = FindEntity("UIManager/UICanvas");
        Entity* e = engine->scenes().Instantiate("SignInGate", canvas);
        EXPECT_NE(e, nullptr);
        gate = e ? e->GetComponent<UI_Authentication>() : nullptr;
        Frames(2);
        auth = FindObjectOfType<PlayFabAuth>();
    }
    // Presses a button and runs frames until its feedback text holds an outcome.
    std::string Submit(Button* button, Text* feedback, const char* waiting) {
        button->Press();
        // Checked right after the press, before any frame runs, so the button must lock and the
        // waiting text must appear within the press itself. Otherwise a second press could start
        // another request.
        EXPECT_FALSE(button->IsInteractable()) << "no second request while one runs";
        EXPECT_EQ(feedback->text, waiting);
        // Any text other than the waiting one counts as the outcome, success or failure; the
        // caller compares the returned text.
        EXPECT_TRUE(RunUntil([&] { return feedback->text != waiting; }));
        EXPECT_TRUE(button->IsInteractable());
        return feedback->text;
    }
};

TEST(UI_Authentication, SignInShowsItsSpinnerAndWaitingTextThenTheOutcome) {
    LocalBackend server;
    server.Seed("ace@example.com", "Ace", -1);
    GateWorld w(server.url());
    ASSERT_NE(w.gate, nullptr);
    ASSERT_NE(w.auth, nullptr) << "the Core scene brings the account client";
    w.gate->signInUsername->SetText("ace@example.com");
    w.gate->signInPassword->SetText("wrong-one");
    EXPECT_FALSE(w.gate->signInSpinner->entity().activeSelf());
    w.gate->signInButton->Press();
    EXPECT_TRUE(w.gate->signInSpinner->entity().activeSelf());
    EXPECT_EQ(w.gate->signInFeedback->text, "Signing in, please wait...");
    ASSERT_TRUE(w.RunUntil([&] { return w.gate->signInFeedback->text != "Signing in, please wait..."; }));
    EXPECT_EQ(w.gate->signInFeedback->text, "<color=red> Invalid email address or password</color>");
    EXPECT_FALSE(w.gate->signInSpinner->entity().activeSelf());
    EXPECT_TRUE(w.gate->signInButton->IsInteractable());
    // Nine stars for the nine characters of "wrong-one": the failed attempt leaves the password in
    // the field, still masked.
    EXPECT_EQ(w.gate->signInPassword->displayedText(), "*********");

    // The same gate is used again without reopening it, so the failed attempt must have left it
    // ready for another.
    w.gate->signInPassword->SetText("secret");
    EXPECT_EQ(w.Submit(w.gate->signInButton, w.gate->signInFeedback, "Signing in, please wait..."),
              "<color=lime>Sign In Successfull</color>");
    EXPECT_TRUE(w.auth->IsLoggedIn());
}

TEST(UI_Authentication, NewAccountSlidesInHintsAtShortPasswordsAndRegistersWithoutSigningIn) {
    LocalBackend server;
    GateWorld w(server.url());
    ASSERT_NE(w.gate, nullptr);
    w.gate->newAccountButton->Press();
    w.Frames(70); // the 1 s slide
    EXPECT_FALSE(w.gate->signInPanel->activeSelf());
    EXPECT_TRUE(w.gate->newAccountPanel->activeSelf());
    // The new panel must have come to rest at the centre, within one unit, and the old one must be
    // switched off rather than just moved away.
    EXPECT_NEAR(w.gate->newAccountPanel->transform().localPosition().x, 0.f, 1.f);

    auto* hint = w.gate->passwordLengthPrompt.Get();
    // The hint follows the text on the next frame. The limit lies between 5 characters, which show
    // it, and 6, which hide it.
    w.gate->registerPassword->SetText("12345");
    w.Frames(1);
    EXPECT_TRUE(hint->activeSelf()) << "5 characters";
    w.gate->registerPassword->SetText("123456");
    w.Frames(1);
    EXPECT_FALSE(hint->activeSelf()) << "6 characters";
    // Five times the letter é, which takes two bytes in UTF-8. Counting bytes would give 10 and
    // wrongly hide the hint.
    w.gate->registerPassword->SetText("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
    w.Frames(1);
    EXPECT_TRUE(hint->activeSelf()) << "5 characters in 10 bytes";
    EXPECT_TRUE(w.gate->registerButton->IsInteractable()) << "the hint does not stop the player";

    w.gate->registerUsername->SetText("new@example.com");
    w.gate->registerPassword->SetText("123456");
    EXPECT_EQ(w.Submit(w.gate->registerButton, w.gate->registrationFeedback, "Creating account, please wait..."),
              "<color=lime>Registration Successful</color>");
    // Registering creates the account only; the player still has to go back and sign in with it.
    EXPECT_FALSE(w.auth->IsLoggedIn());

    w.gate->backToSignInButton->Press();
    w.Frames(70);
    EXPECT_TRUE(w.gate->signInPanel->activeSelf());
    EXPECT_FALSE(w.gate->newAccountPanel->activeSelf());
}

TEST(UI_Authentication, TheForgottenPasswordPanelSendsTheMail) {
    LocalBackend server;
    server.Seed("ace@example.com", "Ace", -1);
    GateWorld w(server.url());
    ASSERT_NE(w.gate, nullptr);
    w.gate->forgotPasswordButton->Press();
    w.Frames(70);
    EXPECT_TRUE(w.gate->forgotPasswordPanel->activeSelf());
    EXPECT_NEAR(w.gate->forgotPasswordPanel->transform().localPosition().x, 0.f, 1.f);
    w.gate->passwordResetUsername->SetText("ace@example.com");
    EXPECT_EQ(w.Submit(w.gate->sendEmailButton, w.gate->passwordResetFeedback, "Sending mail, please wait..."),
              "<color=lime>Password recovery email sent succesfully</color>");
    int mails = 0;
    // Each mail is a file in the server's outbox, so one press must leave exactly one .eml file
    // there.
    for (auto& f : std::filesystem::directory_iterator(server.outbox())) mails += f.path().extension() == ".eml";
    EXPECT_EQ(mails, 1);
}

TEST(UI_Authentication, AServerThatNeverAnswersStillEndsTheWait) {
    httplib::Server silent;
    // Atomic because the test thread sets it while the server's own threads read it.
    std::atomic<bool> stopping{false};
    // Accepts a post to any path and holds it open without an answer, so only the client's own
    // time limit can end the wait.
    silent.Post(R"(/.*)", [&](const httplib::Request&, httplib::Response&) {
        while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    // Binding before the thread starts makes the port known here, and a free port picked by the
    // system avoids clashes with other programs.
    int port = silent.bind_to_any_port("127.0.0.1");
    std::thread serve([&] { silent.listen_after_bind(); });
    while (!silent.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        // A limit of 300 ms keeps the test short. The world lives in its own block, so it is gone
        // before the server is shut down.
        GateWorld w("http://127.0.0.1:" + std::to_string(port), 300);
        ASSERT_NE(w.gate, nullptr);
        w.gate->signInUsername->SetText("ace@example.com");
        w.gate->signInPassword->SetText("secret");
        EXPECT_EQ(w.Submit(w.gate->signInButton, w.gate->signInFeedback, "Signing in, please wait..."),
                  "<color=red> The game server did not answer in time</color>");
        EXPECT_FALSE(w.gate->signInSpinner->entity().activeSelf());

        // Closing the gate mid-request and opening it again leaves no dead button behind.
        w.gate->signInButton->Press();
        // Switching the gate off while the request is still open must reset it: on return the
        // button works, the spinner is off and the waiting text is cleared.
        w.gate->entity().SetActive(false);
        w.Frames(1);
        w.gate->entity().SetActive(true);
        w.Frames(1);
        EXPECT_TRUE(w.gate->signInButton->IsInteractable());
        EXPECT_FALSE(w.gate->signInSpinner->entity().activeSelf());
        EXPECT_EQ(w.gate->signInFeedback->text, "");
    }
    // The order matters: the flag lets the held handlers return, stopping the server ends the
    // listening call, and only then can the thread be joined without blocking.
    stopping = true;
    silent.stop();
    serve.join();
}

// A menu entry that needs a signed-in player, beside a stub menu that counts what it is asked to
// show. Tests start the action by switching the entry on.
struct RequirementWorld : AccountsWorld {
    StubMenu* menu = nullptr;
    Entity* entry = nullptr;
    RequiresSignIn* requirement = nullptr;
    std::vector<std::string> loads;
    explicit RequirementWorld(const std::string& url, const std::string& scene) : AccountsWorld(url) {
        engine->scenes().AddContentRoot(VELTRANE_SOURCE_DIR "/tests/accounts/fixtures");
        EXPECT_NE(engine->scenes().LoadSceneNow("Core"), nullptr);
        // Subscribed after Core has loaded, so the list holds only the scenes that a test causes
        // to load.
        engine->scenes().sceneLoaded.Subscribe([this](Scene& s, LoadSceneMode) { loads.push_back(s.name()); });
        menu = Entity::Create("Menu")->AddComponent<StubMenu>();
        entry = Entity::Create("Entry");
        // Switched off before the component is added, so the requirement does not act until its
        // scene name is set and the test activates it.
        entry->SetActive(false);
        requirement = entry->AddComponent<RequiresSignIn>();
        requirement->sceneToLoad = scene;
        Frames(1);
    }
    void SignIn(const std::string& email) {
        bool done = false;
        backend().LoginWithEmailAddress(email, "secret", [&](const BackendResult<LoginResult>&) { done = true; });
        EXPECT_TRUE(RunUntil([&] { return done; }));
    }
};

TEST(RequiresSignIn, AskingToSignInAndCancellingReturnsToTheDefaultPanel) {
    LocalBackend server;
    RequirementWorld w(server.url(), "AfterSignIn");
    w.entry->SetActive(true);
    EXPECT_EQ(w.menu->gates, 1);
    EXPECT_EQ(w.menu->SignInCancelEvent.Count(), 1u);
    // Raising the event plays the part of the player closing the gate. Nobody has signed in, so
    // the entry must bring back the default panel and drop its subscription.
    w.menu->SignInCancelEvent.Raise();
    EXPECT_EQ(w.menu->defaults, 1);
    EXPECT_EQ(w.menu->SignInCancelEvent.Count(), 0u) << "unsubscribed once the gate closed";
    // Gives a scene load that was started by mistake time to show up in the list.
    w.Frames(120);
    EXPECT_TRUE(w.loads.empty()) << "the scene waits for a signed-in player";
}

TEST(RequiresSignIn, ASignedInPlayerGoesStraightToTheScene) {
    LocalBackend server;
    server.Seed("ace@example.com", "Ace", -1);
    RequirementWorld w(server.url(), "AfterSignIn");
    w.SignIn("ace@example.com");
    w.entry->SetActive(true);
    // Being signed in already, the player must not see the gate at all.
    EXPECT_EQ(w.menu->gates, 0);
    ASSERT_TRUE(w.RunUntil([&] { return !w.loads.empty(); }));
    EXPECT_EQ(w.loads.front(), "AfterSignIn");
}

TEST(RequiresSignIn, SigningInAtTheGateThenClosingItLoadsTheScene) {
    LocalBackend server;
    server.Seed("ace@example.com", "Ace", -1);
    RequirementWorld w(server.url(), "AfterSignIn");
    w.entry->SetActive(true);
    ASSERT_EQ(w.menu->gates, 1);
    w.SignIn("ace@example.com");
    // The same event as for cancelling, but now the player is signed in. The entry must look at
    // the login state when the gate closes and load the scene instead of showing the default
    // panel.
    w.menu->SignInCancelEvent.Raise();
    EXPECT_EQ(w.menu->defaults, 0);
    ASSERT_TRUE(w.RunUntil([&] { return !w.loads.empty(); }));
    EXPECT_EQ(w.loads.front(), "AfterSignIn");
}

TEST(SaveUserName, LoadsTheStoredNameAndSavesWhatThePlayerTyped) {
    AccountsWorld w("");
    LogCapture log;
    Entity* e = Entity::Create("NameField");
    auto* field = e->AddComponent<InputField>();
    // Sits on the same entity as the input field, which is added first; the two work as a pair,
    // loading into and saving from that field.
    auto* save = e->AddComponent<SaveUserName>();
    w.Frames(1);
    EXPECT_TRUE(log.Contains("Username not saved yet", LogLevel::Info));
    EXPECT_EQ(field->text(), "");
    field->SetText("Maverick");
    save->SaveUsername();
    EXPECT_EQ(PlayerPrefs::GetString(PrefKeys::Username), "Maverick");

    // A second field plays the next visit. It shares nothing with the first but the preferences,
    // so the name it shows must come from there.
    Entity* again = Entity::Create("NameField2");
    auto* field2 = again->AddComponent<InputField>();
    again->AddComponent<SaveUserName>();
    w.Frames(1);
    EXPECT_EQ(field2->text(), "Maverick");
}

} // namespace
} // namespace vel
