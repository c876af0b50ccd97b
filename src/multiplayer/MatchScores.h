#pragma once
// What a deathmatch scene runs: the local player's score and kills as room properties
// (Scorekeeper), the ranked board (DeathmatchScoreboard with its ScoreboardEntry rows), the
// spawner of the player's aircraft, the match clock (MpTimeSync) and leaving the match
// (BPSFMultiplayer), all operations a match script calls by name.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "damage/HealthAndDamage.h"
#include "multiplayer/NetVocabulary.h"
#include "platform/core/Entity.h"

namespace vel {

class AircraftListSO;
class Image;
class NetworkView;
class PlayFabLeaderboard;
class Sprite;
class Text;
class Toggle;

// ---------------------------------------------------------------- scores

class Scorekeeper : public KillScoring {
    VEL_OBJECT(Scorekeeper, KillScoring)
public:
    std::map<int, std::string> startingPlayers; // player ID -> nickname at the match's start
    std::string myScoreKey;
    std::string myKillsKey;
    std::string myTeamKey;
    float currentScore = 0;
    int currentKills = 0;
    Ref<PlayFabLeaderboard> playFabLeaderboard; // found at creation; may be absent

    void Awake() override;
    void Update() override;
    void UpdatePlayerScore(float pointsToAdd, bool aaKill) override;
    std::map<int, std::string>& GetStartingPlayers() { return startingPlayers; }
    void PostScoreToLeaderboard();
    void LogScores();
    // "{0}: {1} ({2} kills)" for one player.
    static std::string ScoreLine(const std::string& nickname, float score, int kills);
};

class ScoreboardEntry : public Component {
    VEL_OBJECT(ScoreboardEntry, Component)
public:
    Ref<Text> playerName;
    Ref<Text> kills;
    Ref<Text> score;
    Ref<Image> backgroundImg;
};

struct ScoreRow {
    int playerId = 0;
    float score = 0;
    int kills = 0;
};
// The board's order: highest score first, equal scores in the given order.
std::vector<ScoreRow> RankScores(std::vector<ScoreRow> rows);
// A score in the shortest general form: 150 -> "150", 12.5 -> "12.5".
std::string ScoreText(float score);

class DeathmatchScoreboard : public Component {
    VEL_OBJECT(DeathmatchScoreboard, Component)
public:
    std::shared_ptr<Sprite> localPlayerHighlight;
    std::vector<Ref<ScoreboardEntry>> playerEntries; // one row per possible player
    Ref<class Scorekeeper> scorekeeper;              // found at creation

    void Awake() override;
    void OnEnable() override;
    void DisplayScores();

private:
    std::vector<std::shared_ptr<Sprite>> plainBackgrounds_; // each row's own picture
};

// ---------------------------------------------------------------- spawning

// The spawn point of a first spawn: the local player's place among the room's players by ID,
// modulo all points but the last (which only respawns use); 0 with one point; -1 when the
// local player is not among them.
int FirstSpawnPointIndex(std::vector<int> playerIds, int localId, int spawnPoints);

class DeathmatchSpawner : public Component {
    VEL_OBJECT(DeathmatchSpawner, Component)
public:
    Ref<AircraftListSO> tier1Aircraft;
    Ref<AircraftListSO> tier2Aircraft;
    TemplateRef aircraftTogglePrefab;   // a row of the respawn list
    Ref<Transform> respawnTogglesParent; // carries the toggle group
    std::vector<Ref<Toggle>> aircraftToggles;
    Ref<Image> blueprint;
    std::vector<Ref<Transform>> mpSpawnPositions;
    int activeToggleIdx = 0;
    std::vector<TemplateRef> combinedAircraftList; // tier 1, then tier 2
    // True while the aircraft spawned last is gone or dead: the match script respawns on it.
    bool playerDown = false;

    void Awake() override;
    void Start() override;
    void Update() override;
    Entity* Spawn();
    Entity* Respawn();
    void OnRespawnAircraftToggle(bool active);
    // The chosen spawn point; false (and the spawner's own pose) when the local player has none.
    bool GetSpawnPoint(Vec3& pos, Quat& rot, bool randomize);
    int GetIndexOfActiveToggle(Transform* toggleListParent);
    void InitAircraftToggles(Transform* toggleListParent, const std::vector<TemplateRef>& selectableAircraft);

    // The aircraft the match just created for this player.
    Entity* lastSpawned() const { return lastSpawned_; }

private:
    float SpawnHeight(int index) const;
    Entity* SpawnAt(int index, Vec3 pos, Quat rot);
    Ref<Entity> lastSpawned_;
};

// ---------------------------------------------------------------- clock and leaving

// "mm:ss" of the match clock: minutes and seconds truncated toward zero, not clamped.
std::string ClockText(float secondsLeft);

class MpTimeSync : public Component {
    VEL_OBJECT(MpTimeSync, Component)
public:
    bool timeElapsedSyncReceived = false;
    float syncedElapsedTime = 0;
    Ref<Text> clockText;
    bool doCountdown = false;
    float startTime = 0;
    float localElapsedTime = 0;
    Ref<NetworkView> photonView; // found at creation
    float timeToDisplay = 0;
    std::string timeString;
    int min = 0, sec = 0;

    void Awake() override;
    void Start() override;
    void Update() override;
    void RequestElapsedTime();
    void StartTimeCountdown(float time);
    void SendElapsedTime();
    void ReceiveElapsedTime(float elapsedTime);
};

class BPSFMultiplayer : public Component {
    VEL_OBJECT(BPSFMultiplayer, Component)
public:
    bool IsMultiplayer() const;
    void LeaveRoomAndDisconnect();
};

} // namespace vel
