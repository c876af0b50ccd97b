// The leaderboard panel as shipped (the LeaderboardPanel template) against a real backend:
// the top 3 then the 13 around the player in order, rank texts, names shown as typed, posting
// the match score, and what is logged when pieces are missing; remote settings and the
// bug-report button.
#include <gtest/gtest.h>

#include <fstream>

#include "accounts/Leaderboards.h"
#include "accounts/PlayFabAuth.h"
#include "accounts/RemoteSettingsAndBugs.h"
#include "platform/core/Scene.h"
#include "platform/debug/DebugGui.h"
#include "platform/online/BackendProtocol.h"
#include "platform/render/Font.h"
#include "platform/render/Screen.h"
#include "platform/ui/Controls.h"
#include "tests/accounts/AccountsTestUtil.h"

namespace vel {
namespace {

// Joins the text of the parsed runs and drops the markup, so a test compares what the player reads
// and not the raw string in the label. A name such as "I <3 flying" has to come out of this
// exactly as it was typed.
std::string Shown(const Text* t) {
    std::string s;
    for (auto& r : ParseRichText(t->text, Color(1.f))) s += r.text;
    return s;
}

struct BoardWorld : AccountsWorld {
    explicit BoardWorld(const std::string& url) : AccountsWorld(url) {}
    // Runs frames until the login callback fires. The callback ignores its result, so a refused
    // login ends the wait as well; a test that needs the login to succeed finds out from what
    // follows. The password is the one that seeded accounts accept.
    void SignIn(const std::string& email) {
        bool done = false;
        backend().LoginWithEmailAddress(email, "secret", [&](const BackendResult<LoginResult>&) { done = true; });
        EXPECT_TRUE(RunUntil([&] { return done; }));
    }
    // Builds a bare canvas as the parent, instantiates the shipped template under it and runs one
    // frame before looking up the display. Returns null if the template cannot be instantiated or
    // has no display, so callers assert on the result first.
    UI_LeaderboardDisplay* OpenPanel() {
        Entity* canvas = Entity::Create("Canvas");
        canvas->AddComponent<RectTransform>();
        canvas->AddComponent<Canvas>();
        Entity* panel = engine->scenes().Instantiate("LeaderboardPanel", canvas);
        Frames(1);
        return panel ? panel->GetComponent<UI_LeaderboardDisplay>() : nullptr;
    }
};

// Positions count from 0 and ranks from 1, so position 998 is rank 999 and still written out,
// while 999 is rank 1000 and becomes "1K". Position 25399 is rank 25400, shown as "25K".
TEST(UI_LeaderboardDisplay, RankTexts) {
    const std::pair<int, const char*> cases[] = {{0, "1"}, {998, "999"}, {999, "1K"}, {1999, "2K"}, {25399, "25K"}};
    for (auto& [pos, text] : cases) EXPECT_EQ(UI_LeaderboardDisplay::GetRankText(pos), text) << pos;
}

TEST(UI_LeaderboardDisplay, FillsTheTop3ThenThe13AroundThePlayerInOrder) {
    LocalBackend server;
    // 25 pilots, scores 2500 down to 100; the local player is the 10th with 1600.
    std::vector<std::string> names;
    for (int i = 0; i < 25; ++i) {
        // The local player's name contains a "<" that could be taken for the start of a tag, which
        // makes the row comparison below a check on names being shown as typed.
        std::string name = i == 9 ? "I <3 flying" : "Pilot" + std::to_string(i + 1);
        names.push_back(name);
        // All scores differ, from 2500 for i = 0 to 100 for i = 24, so there are no ties and the
        // expected order is fixed.
        server.Seed("p" + std::to_string(i) + "@example.com", name, 2500 - 100 * i);
    }
    BoardWorld w(server.url());
    w.SignIn("p9@example.com");
    auto* display = w.OpenPanel();
    ASSERT_NE(display, nullptr);
    auto* board = display->playfabLeaderboard.Get();
    ASSERT_NE(board, nullptr);
    // The reads finish some frames after the panel opens. The rows are only worth checking once
    // the content has replaced the waiting sign.
    ASSERT_TRUE(w.RunUntil([&] { return display->content->activeSelf(); }));
    EXPECT_FALSE(display->waiting->activeSelf());
    // 3 top entries plus 13 around the player make 16. With the player at position 9, six on
    // either side give positions 3 to 15, which follow the top three with no gap or overlap.
    ASSERT_EQ(board->leaderboardResults.size(), 16u);
    ASSERT_EQ(display->leaderboardRanks.size(), 16u);
    // Rows 1-3: the top; rows 4-16: positions 3 to 15 (the player at position 9 in the middle).
    std::vector<int> expectedPositions = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int row = 0; row < 16; ++row) {
        SCOPED_TRACE(row);
        int pos = expectedPositions[row];
        // Row 9, for example, is position 9: rank "10", the name with the "<" and score 1600.
        EXPECT_EQ(display->leaderboardRanks[row]->text, std::to_string(pos + 1));
        EXPECT_EQ(Shown(display->leaderboardNames[row]), names[pos]);
        EXPECT_EQ(display->leaderboardScores[row]->text, std::to_string(2500 - 100 * pos));
    }
}

// With two players, the top-3 read and the around-player read both give Ace and Bee. Four rows are
// filled, and the fifth shows what happens to a row without an entry.
TEST(UI_LeaderboardDisplay, APlayerInTheTopThreeIsListedTwiceAndShortBoardsKeepTheRestOfTheRows) {
    LocalBackend server;
    server.Seed("a@example.com", "Ace", 900);
    server.Seed("b@example.com", "Bee", 800);
    BoardWorld w(server.url());
    w.SignIn("b@example.com");
    auto* display = w.OpenPanel();
    ASSERT_NE(display, nullptr);
    // The marker has to be in place before the results arrive; it then tells a row that was left
    // alone from one that was cleared.
    for (auto& t : display->leaderboardNames) t->text = "(empty)";
    ASSERT_TRUE(w.RunUntil([&] { return display->content->activeSelf(); }));
    std::vector<std::string> shown;
    for (auto& t : display->leaderboardNames) shown.push_back(Shown(t));
    EXPECT_EQ(shown[0], "Ace");
    EXPECT_EQ(shown[1], "Bee");
    EXPECT_EQ(shown[2], "Ace") << "the around-player rows follow at once";
    EXPECT_EQ(shown[3], "Bee");
    EXPECT_EQ(shown[4], "(empty)") << "rows with no entry keep their text";
}

TEST(PlayFabLeaderboard, PostsTheMatchScoreTruncatedAndOnlyWhenSignedIn) {
    LocalBackend server;
    server.Seed("a@example.com", "Ace", -1);
    BoardWorld w(server.url());
    auto* board = Entity::Create("Board")->AddComponent<PlayFabLeaderboard>();
    LogCapture log;
    // Nobody has signed in yet in this world, so this call must end in a warning. The null board
    // that follows must end in an error message and not a crash.
    PostMatchScoreToLeaderboard(board, 120.9f);
    EXPECT_TRUE(log.Contains("Not posting score to leaderboard because player is not logged in.", LogLevel::Warning));
    PostMatchScoreToLeaderboard(nullptr, 120.9f);
    EXPECT_TRUE(log.Contains("Could not post score to leaderboard (PlayFabLeaderboard not found)", LogLevel::Error));

    w.SignIn("a@example.com");
    PostMatchScoreToLeaderboard(board, 120.9f);
    // The upload is asynchronous, so the board is read back only after the log confirms it; an
    // earlier read could miss the new score.
    ASSERT_TRUE(w.RunUntil([&] { return log.Contains("Score uploaded to leaderboard.", LogLevel::Info); }));
    std::vector<LeaderboardEntry> top;
    w.backend().GetLeaderboard("Points", 0, 3, [&](const BackendResult<std::vector<LeaderboardEntry>>& r) { top = r.value; });
    ASSERT_TRUE(w.RunUntil([&] { return !top.empty(); }));
    EXPECT_EQ(top[0].statValue, 120) << "the fraction is dropped";

    // A negative score is refused, and the refusal shows up in the log some frames later.
    board->PostScoreToLeaderboard(-3, "Points");
    ASSERT_TRUE(w.RunUntil([&] { return log.Contains("StatisticValueOutOfRange", LogLevel::Error); }));
}

TEST(PlayFabLeaderboard, AMissingDisplayOrAFailedReadIsLoggedAndTheRowsWait) {
    LocalBackend server;
    server.Seed("a@example.com", "Ace", 10);
    BoardWorld w(server.url());
    LogCapture log;
    w.SignIn("a@example.com");
    // This board has no display component anywhere in its world, which is the missing piece the
    // error names.
    Entity::Create("Board")->AddComponent<PlayFabLeaderboard>();
    ASSERT_TRUE(w.RunUntil([&] { return log.Contains("Could not find leaderboard display script", LogLevel::Error); }));

    // A second world on the same server, in which nobody signs in, so the leaderboard read fails.
    // The waiting sign must then stay up and the empty rows stay hidden.
    BoardWorld signedOut(server.url());
    LogCapture log2;
    auto* display = signedOut.OpenPanel();
    ASSERT_NE(display, nullptr);
    ASSERT_TRUE(signedOut.RunUntil([&] { return log2.Contains("Failed to get leaderboard top 3: ", LogLevel::Error); }));
    EXPECT_TRUE(display->waiting->activeSelf());
    EXPECT_FALSE(display->content->activeSelf());
}

TEST(UI_LeaderboardDisplay, SharingWithoutAPictureToCaptureIsLoggedAsAFailure) {
    BoardWorld w("");
    auto* display = w.OpenPanel();
    ASSERT_NE(display, nullptr);
    LogCapture log;
    display->shareBtn->Press();
    w.Frames(2);
    EXPECT_TRUE(log.Contains("Failed to share: ", LogLevel::Error)) << "headless, no screen to capture";
}

TEST(RemoteSettingsProvider, TakesTheServerChoiceWhenSettingsArriveEvenBeforeItExists) {
    LocalBackend server;
    std::string error;
    ASSERT_TRUE(server.service().SetSetting("PhotonServerHostType", "2", &error));
    // The inner quotes belong to the stored value, which is a quoted string; the provider is
    // expected to hand it over without them.
    ASSERT_TRUE(server.service().SetSetting("ServerAddress", "\"10.0.0.5\"", &error));
    AccountsWorld w(server.url());
    LogCapture log;
    auto* provider = Entity::Create("Settings")->AddComponent<RemoteSettingsProvider>();
    EXPECT_EQ(provider->PhotonHostingType, 0);
    EXPECT_EQ(provider->PhotonServerAddress, "");
    w.online->remoteSettings().Fetch();
    ASSERT_TRUE(w.RunUntil([&] { return provider->PhotonHostingType != 0; }));
    EXPECT_EQ(provider->PhotonHostingType, 2);
    EXPECT_EQ(provider->PhotonServerAddress, "10.0.0.5");
    EXPECT_TRUE(log.Contains("Remote settings sync completed", LogLevel::Info));
    // This provider is created after the settings came in and is checked without running a frame,
    // so it must pick them up as it is added.
    auto* late = Entity::Create("Late")->AddComponent<RemoteSettingsProvider>();
    EXPECT_EQ(late->PhotonHostingType, 2);

    // A deleted setting falls back to its initial empty value at the next fetch, while the hosting
    // type, still on the server, stays 2.
    ASSERT_TRUE(server.service().DeleteSetting("ServerAddress"));
    w.online->remoteSettings().Fetch();
    ASSERT_TRUE(w.RunUntil([&] { return provider->PhotonServerAddress.empty(); }));
    EXPECT_EQ(provider->PhotonHostingType, 2);
}

TEST(BugReporter, TheReportButtonSitsAtTheWidthOver1Point75AndOpensThePage) {
    AccountsWorld w("");
    DebugGui gui;
    w.engine->AddModule(&gui);
    Screen::SetSize(1920, 1080);
    std::filesystem::path record = w.prefs.dir / "opened.txt";
    std::filesystem::path fake = w.prefs.dir / "xdg-open";
    std::ofstream(fake) << "#!/bin/sh\necho \"$1\" >> '" << record.string() << "'\n";
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The script's folder goes first in the search path so that it is found before a real opener.
    // The old value is kept and put back once the clicks have been counted.
    setenv("PATH", (w.prefs.dir.string() + ":" + oldPath).c_str(), 1);
    auto* bug = Entity::Create("Bug")->AddComponent<BugReporter>();
    bug->reportingURL = "https://veltrane.example/report-bug";
    // Press and release fall in separate frames, so the GUI sees the button go down and come up
    // again.
    auto click = [&](float x, float y) {
        gui.SetMouse(Vec2(x, y), true);
        w.Frames(1);
        gui.SetMouse(Vec2(x, y), false);
        w.Frames(2);
    };
    float left = 1920.f / 1.75f; // 1097.1
    // The edge is at about 1097.1, so x = 1093.1 misses, while 1101.1 and 1293.1 are inside.
    click(left - 4, 50);
    click(left + 4, 50);
    click(left + 196, 99);
    auto lines = [&] {
        int n = 0;
        std::ifstream in(record);
        for (std::string l; std::getline(in, l);) n += l == "https://veltrane.example/report-bug";
        return n;
    };
    // The opener runs as its own process and may write late, so this polls for up to 100 x 10 ms,
    // about a second. A record file that does not exist yet counts as 0 lines.
    for (int i = 0; i < 100 && lines() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(lines(), 2) << "the click left of the edge misses, the two inside open the page";
    // The GUI is declared after the world and so is destroyed before it; it must leave the engine
    // first or the engine would keep a dangling pointer.
    w.engine->RemoveModule(&gui);
}

} // namespace
} // namespace vel
