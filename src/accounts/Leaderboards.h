#pragma once
// The "Points" leaderboard: PlayFabLeaderboard posts and reads it, UI_LeaderboardDisplay shows
// the top 3 and the 13 players around the local one and shares a picture of itself.
// PostMatchScoreToLeaderboard is what the match's Scorekeeper calls at the end of a match.
#include <string>
#include <vector>

#include "platform/core/Entity.h"
#include "platform/core/Routine.h"
#include "platform/online/BackendClient.h"

namespace vel {

class Button;
class RectTransform;
class Text;
class PlayFabAuth;
class UI_LeaderboardDisplay;

class PlayFabLeaderboard : public Component {
    VEL_OBJECT(PlayFabLeaderboard, Component)
public:
    static constexpr const char* kStatistic = "Points";

    Ref<UI_LeaderboardDisplay> leaderboardDisp; // found when results arrive
    // The top-3 answer, then the around-player answer appended.
    std::vector<LeaderboardEntry> leaderboardResults;

    void Start() override;
    void Update() override;
    // Posts one statistic value; the outcome is logged.
    void PostScoreToLeaderboard(int score, std::string statisticName);
    // Reads the top 3, then the 13 around the player, and hands them to the display.
    void GetLeaderboardForDisplay();

private:
    uint64_t read_ = 0; // the read whose answers still count
};

class UI_LeaderboardDisplay : public Component {
    VEL_OBJECT(UI_LeaderboardDisplay, Component)
public:
    std::vector<Ref<Text>> leaderboardRanks, leaderboardNames, leaderboardScores;
    Ref<Entity> waiting; // shown until the rows are filled
    Ref<Entity> content; // the rows
    Ref<Button> shareBtn;
    Ref<RectTransform> panelToCapture;
    std::string shareText = "Korvan - Veltrane";
    std::string shareLink = "https://veltrane.example/get"; // operators set the game's share link
    Ref<PlayFabLeaderboard> playfabLeaderboard; // found at creation
    Ref<PlayFabAuth> playfabAuth;               // found at creation

    void Awake() override;
    void Start() override;
    // Rows in order; entries past the last row are left out.
    void DisplayLeaderboard(const std::vector<LeaderboardEntry>& entries);
    // 0 -> "1", 998 -> "999", 999 -> "1K", 25399 -> "25K".
    static std::string GetRankText(int pos);
    void OnShareButtonClicked();
    Routine CaptureAndShare();
};

// Scorekeeper.PostScoreToLeaderboard: the match score, truncated toward zero, to "Points".
// Without a leaderboard it logs "Could not post score to leaderboard (PlayFabLeaderboard not
// found)" and does nothing.
void PostMatchScoreToLeaderboard(PlayFabLeaderboard* leaderboard, float currentScore, const Object* context = nullptr);

} // namespace vel
