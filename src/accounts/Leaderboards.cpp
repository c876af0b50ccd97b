/*
 * Posts and reads the points board, draws it into rows of text and shares a picture of it. A read
 * chains two requests, the top entries and then those around the player, and passes the joined
 * list to the display found in the scene. Each answer is checked against a read counter, so an
 * overtaken read leaves the list alone. The display swaps its waiting object for the content once
 * the rows are filled, and sharing runs as a routine that captures the screen at the end of a
 * frame. A match score is converted to an int before it takes the same posting path as other
 * scores.
 */
#include "accounts/Leaderboards.h"

#include <cmath>
#include <limits>

#include "accounts/PlayFabAuth.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/input/Input.h"
#include "platform/online/OnlineServices.h"
#include "platform/render/Font.h"
#include "platform/render/Renderer.h"
#include "platform/render/ScreenCapture.h"
#include "platform/share/ShareSheet.h"
#include "platform/ui/Controls.h"
#include "platform/ui/RectTransform.h"

namespace vel {

// ---------------------------------------------------------------- PlayFabLeaderboard

void PlayFabLeaderboard::Start() { GetLeaderboardForDisplay(); }

void PlayFabLeaderboard::Update() {
    if (Input::GetKeyUp(Key::U)) GetLeaderboardForDisplay();
}

void PlayFabLeaderboard::PostScoreToLeaderboard(int score, std::string statisticName) {
    // Posting needs a signed-in client; otherwise the score is dropped with a warning and is not
    // queued for later.
    BackendClient* backend = BackendClient::Current();
    if (!backend || !backend->IsClientLoggedIn()) {
        Log::Warning("Not posting score to leaderboard because player is not logged in.", &entity());
        return;
    }
    backend->UpdatePlayerStatistics({{statisticName, score}}, [](const BackendResult<NoReply>& r) {
        if (r.ok) Log::Info("Score uploaded to leaderboard.");
        else Log::Error(r.error.Report());
    });
}

void PlayFabLeaderboard::GetLeaderboardForDisplay() {
    BackendClient* backend = BackendClient::Current();
    if (!backend) {
        Log::Error("Failed to get leaderboard top 3: no game-backend client", &entity());
        return;
    }
    // A newer read (the U key) makes the answers of an older one count for nothing.
    uint64_t read = ++read_;
    // Both callbacks carry this Ref and the read number, since the component may be gone or a
    // newer read begun when they run.
    Ref<PlayFabLeaderboard> self(this);
    backend->GetLeaderboard(kStatistic, 0, 3, [self, read](const BackendResult<std::vector<LeaderboardEntry>>& top) {
        // If read 1 is in flight when U is released, read_ becomes 2 and the answer carrying 1 is
        // dropped here.
        if (!self || read != self->read_) return;
        if (!top.ok) {
            Log::Error("Failed to get leaderboard top 3: " + top.error.Report(), &self->entity());
            return;
        }
        // Assigning replaces the rows of the previous read, so the later append starts from a
        // fresh list instead of growing it on each refresh.
        self->leaderboardResults = top.value;
        // The client is looked up again because it may have changed or gone while the first
        // request ran.
        BackendClient* backend = BackendClient::Current();
        if (!backend) return;
        // Asked for only after the top entries are stored, which fixes the order of the list: up
        // to 3 top rows, then up to 13 around the player.
        backend->GetLeaderboardAroundPlayer(kStatistic, 13, [self, read](const BackendResult<std::vector<LeaderboardEntry>>& around) {
            if (!self || read != self->read_) return;
            if (!around.ok) {
                Log::Error("Could not get leaderboard around player: " + around.error.Report(), &self->entity());
                return;
            }
            auto& results = self->leaderboardResults;
            // The two answers are joined as they are, so a player who ranks in the top 3 can
            // appear in both parts.
            results.insert(results.end(), around.value.begin(), around.value.end());
            self->leaderboardDisp = FindObjectOfType<UI_LeaderboardDisplay>();
            if (!self->leaderboardDisp) {
                Log::Error("Could not find leaderboard display script", &self->entity());
                return;
            }
            self->leaderboardDisp->DisplayLeaderboard(results);
        });
    });
}

// ---------------------------------------------------------------- UI_LeaderboardDisplay

void UI_LeaderboardDisplay::Awake() {
    playfabLeaderboard = FindObjectOfType<PlayFabLeaderboard>();
    playfabAuth = FindObjectOfType<PlayFabAuth>();
}

void UI_LeaderboardDisplay::Start() {
    if (!shareBtn) return;
    Ref<UI_LeaderboardDisplay> self(this);
    shareBtn->onClick.AddListener([self] {
        if (self) self->OnShareButtonClicked();
    });
}

std::string UI_LeaderboardDisplay::GetRankText(int pos) {
    // Widened before adding 1, so the largest int position does not overflow. The division below
    // drops the remainder: position 1998 is rank 1999 and shows as "1K".
    long long rank = static_cast<long long>(pos) + 1;
    if (rank < 1000) return std::to_string(rank);
    return std::to_string(rank / 1000) + "K";
}

void UI_LeaderboardDisplay::DisplayLeaderboard(const std::vector<LeaderboardEntry>& entries) {
    // The shortest of the three lists sets the row count, so the index below is valid in all of
    // them; with 16, 16 and 10 labels, 10 rows are filled.
    size_t rows = std::min({leaderboardRanks.size(), leaderboardNames.size(), leaderboardScores.size()});
    if (entries.size() > rows)
        Log::Warning("The leaderboard has " + std::to_string(rows) + " rows for " + std::to_string(entries.size()) +
                         " entries; the rest are left out",
                     &entity());
    for (size_t i = 0; i < entries.size() && i < rows; ++i) {
        if (leaderboardRanks[i]) leaderboardRanks[i]->text = GetRankText(entries[i].position);
        // Names are the players' own: shown as typed, never as markup.
        if (leaderboardNames[i]) leaderboardNames[i]->text = EscapeRichText(entries[i].displayName);
        if (leaderboardScores[i]) leaderboardScores[i]->text = std::to_string(entries[i].statValue);
    }
    // The swap comes after the texts are set, so the content is not switched on before its rows
    // are filled. Both objects are optional.
    if (waiting) waiting->SetActive(false);
    if (content) content->SetActive(true);
}

void UI_LeaderboardDisplay::OnShareButtonClicked() {
    Analytics::CustomEvent("LeaderboardShared");
    // Capturing has to wait for the end of a frame, so it runs as a routine and the click handler
    // returns at once.
    StartRoutine(CaptureAndShare());
}

Routine UI_LeaderboardDisplay::CaptureAndShare() {
    if (!panelToCapture) {
        Log::Error("Failed to share: no panel to capture", &entity());
        co_return;
    }
    // From the screen's origin (lower left) to the panel's upper right corner.
    Vec3 topRight = panelToCapture->GetWorldCorners()[2];
    // Fractions are cut and each side is at least 1 pixel: a corner at (640.7, 0.4) gives a 640 by
    // 1 capture.
    RectInt rect{0, 0, std::max(1, static_cast<int>(topRight.x)), std::max(1, static_cast<int>(topRight.y))};
    // The capture reads the screen, so it waits until this frame has been drawn.
    co_await EndOfFrame();
    Picture picture;
    Renderer* renderer = Engine::Current() ? Engine::Current()->FindModule<Renderer>() : nullptr;
    if (!renderer || !ScreenCapture::CaptureRect(*renderer, rect, picture)) {
        Log::Error("Failed to share: the screen could not be captured", &entity());
        co_return;
    }
    ShareSheet* sheet = ShareSheet::Current();
    if (!sheet) {
        Log::Error("Failed to share: no share sheet", &entity());
        co_return;
    }
    sheet->Share({shareText, shareLink, std::move(picture), "leaderboard"}, [](const ShareResult& r) {
        if (r.started) Log::Info("Sharing started " + r.savedPath + (r.copied ? " (text and link copied)" : ""));
        else Log::Error("Failed to share: " + r.error);
    });
}

// ---------------------------------------------------------------- the scorekeeper's hook

void PostMatchScoreToLeaderboard(PlayFabLeaderboard* leaderboard, float currentScore, const Object* context) {
    if (!leaderboard) {
        Log::Error("Could not post score to leaderboard (PlayFabLeaderboard not found)", context);
        return;
    }
    // Toward zero, and within what an int holds (a score that large is refused by the server).
    double t = std::trunc(static_cast<double>(currentScore));
    // Limited before the cast because converting an out-of-range double to int is undefined: 3e9
    // becomes 2147483647, while 1888.6 was already cut to 1888.
    t = std::clamp(t, static_cast<double>(std::numeric_limits<int>::min()), static_cast<double>(std::numeric_limits<int>::max()));
    // NaN passes through trunc and clamp unchanged, so it is caught here and posted as 0.
    leaderboard->PostScoreToLeaderboard(std::isnan(t) ? 0 : static_cast<int>(t), PlayFabLeaderboard::kStatistic);
}

VEL_REGISTER(PlayFabLeaderboard) {
    VEL_FIELD(leaderboardDisp);
    t.Operation("PostScoreToLeaderboard", &PlayFabLeaderboard::PostScoreToLeaderboard);
    t.Operation("GetLeaderboardForDisplay", &PlayFabLeaderboard::GetLeaderboardForDisplay);
}

VEL_REGISTER(UI_LeaderboardDisplay) {
    VEL_FIELD(leaderboardRanks);
    VEL_FIELD(leaderboardNames);
    VEL_FIELD(leaderboardScores);
    VEL_FIELD(waiting);
    VEL_FIELD(content);
    VEL_FIELD(shareBtn);
    VEL_FIELD(panelToCapture);
    VEL_FIELD(shareText);
    VEL_FIELD(shareLink);
    t.Operation("OnShareButtonClicked", &UI_LeaderboardDisplay::OnShareButtonClicked);
}

} // namespace vel
