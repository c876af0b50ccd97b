/*
 * Runs a match in progress: scores, scoreboard, spawning and clock. Each client adds up its own
 * score in Scorekeeper and writes the totals to room properties keyed by player number; the
 * scoreboard reads these back for the players present at the start and ranks them.
 * DeathmatchSpawner treats both aircraft tiers as one list, so a single index serves the stored
 * choice, the respawn toggles and the spawn itself. MpTimeSync lets a client ask the master for
 * the elapsed time by remote call, while the clock on screen counts down locally once it is
 * started.
 */
#include "multiplayer/MatchScores.h"

#include <algorithm>
#include <cmath>

#include "accounts/Leaderboards.h"
#include "missions/MissionData.h"
#include "flight/PlaneParameters.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Reflect.h"
#include "platform/core/Time.h"
#include "platform/input/Input.h"
#include "platform/math/Format.h"
#include "platform/net/NetClient.h"
#include "platform/net/NetworkView.h"
#include "platform/prefs/Prefs.h"
#include "platform/render/Codecs.h"
#include "platform/render/Font.h"
#include "platform/render/Texture.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"

namespace vel {

namespace {
// Returns null outside a room or when the key is missing. The pointer leads into the room's own
// properties, so read it at once and do not keep it across a property change.
const Value* RoomValue(const std::string& key) {
    NetClient* net = NetClient::Current();
    if (!net || !net->CurrentRoom()) return nullptr;
    const NetProperties& props = net->CurrentRoom()->properties;
    auto it = props.find(key);
    return it == props.end() ? nullptr : &it->second;
}
// A missing value reads as 0, so a player who has not yet written a score is listed with no
// points.
float RoomFloat(const std::string& key) {
    const Value* v = RoomValue(key);
    return v ? v->AsFloat(0.f) : 0.f;
}
int RoomInt(const std::string& key) {
    const Value* v = RoomValue(key);
    return v ? v->AsInt(0) : 0;
}
} // namespace

// ---------------------------------------------------------------- Scorekeeper

std::string Scorekeeper::ScoreLine(const std::string& nickname, float score, int kills) {
    return nickname + ": " + FormatGeneral(score) + " (" + std::to_string(kills) + " kills)";
}

// Notes who is in the room now. Later lists use these names and numbers, and the scores sit on the
// room rather than on the players, so someone who leaves still has a line.
void Scorekeeper::Awake() {
    playFabLeaderboard = FindObjectOfType<PlayFabLeaderboard>();
    NetClient* net = NetClient::Current();
    if (!net) return;
    startingPlayers.clear();
    if (net->InRoom())
        for (const NetPlayer* p : net->PlayerList()) startingPlayers[p->number] = p->nickName;
    // The keys carry the local player's number, so each client writes only its own entries and no
    // two clients overwrite each other.
    int me = net->LocalPlayerNumber();
    myScoreKey = RoomKey::Score(me);
    myKillsKey = RoomKey::Kills(me);
    myTeamKey = RoomKey::Team(me);
    currentScore = 0;
    currentKills = 0;
    NetProperties start{{myScoreKey, Value(currentScore)}, {myKillsKey, Value(currentKills)}};
    // The team number given out in the lobby is copied from the player to the room, next to the
    // score. If none was given, the key is left out.
    auto team = net->LocalPlayer().properties.find(PlayerKey::teamId);
    if (team != net->LocalPlayer().properties.end()) start[myTeamKey] = team->second;
    if (net->InRoom()) (void)net->SetRoomProperties(start);
}

void Scorekeeper::Update() {
    if (Input::GetKeyUp(Key::L)) LogScores();
}

// Sends the new totals rather than the change, so the room holds the right result even if an
// earlier write was missed. From 100 points and 1 kill, adding 50 with aaKill set writes 150 and
// 2; without aaKill the kills stay at 1.
void Scorekeeper::UpdatePlayerScore(float pointsToAdd, bool aaKill) {
    currentScore += pointsToAdd;
    if (aaKill) currentKills += 1;
    NetClient* net = NetClient::Current();
    if (net && net->InRoom())
        (void)net->SetRoomProperties({{myScoreKey, Value(currentScore)}, {myKillsKey, Value(currentKills)}});
}

void Scorekeeper::PostScoreToLeaderboard() { PostMatchScoreToLeaderboard(playFabLeaderboard, currentScore, this); }

void Scorekeeper::LogScores() {
    for (const auto& [id, nickname] : startingPlayers)
        Log::Info(ScoreLine(nickname, RoomFloat(RoomKey::Score(id)), RoomInt(RoomKey::Kills(id))), &entity());
}

// ---------------------------------------------------------------- DeathmatchScoreboard

std::vector<ScoreRow> RankScores(std::vector<ScoreRow> rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const ScoreRow& a, const ScoreRow& b) { return a.score > b.score; });
    return rows;
}

std::string ScoreText(float score) { return FormatGeneral(score); }

void DeathmatchScoreboard::Awake() {
    scorekeeper = FindObjectOfType<Scorekeeper>();
    // Keeps one entry per row, null for a row without a background, so that the indices match
    // playerEntries when DisplayScores restores the pictures.
    for (const auto& row : playerEntries)
        plainBackgrounds_.push_back(row && row->backgroundImg ? row->backgroundImg->sprite : nullptr);
}

// The scores are read afresh each time the board is shown. While it stays open, it changes only
// when DisplayScores is called again.
void DeathmatchScoreboard::OnEnable() { DisplayScores(); }

void DeathmatchScoreboard::DisplayScores() {
    if (!scorekeeper) scorekeeper = FindObjectOfType<Scorekeeper>();
    if (!scorekeeper) {
        Log::Error("Scorekeeper not found", &entity());
        return;
    }
    std::vector<ScoreRow> rows;
    // The starting players in the service's list order, which is by number.
    for (const auto& [id, name] : scorekeeper->GetStartingPlayers())
        rows.push_back({id, RoomFloat(RoomKey::Score(id)), RoomInt(RoomKey::Kills(id))});
    rows = RankScores(std::move(rows));
    NetClient* net = NetClient::Current();
    // Without a network client the number is -1, which is meant to match no row, so none is
    // highlighted.
    int me = net ? net->LocalPlayerNumber() : -1;
    // Every row loses an earlier mark first, so a board shown twice marks one row only.
    for (size_t i = 0; i < playerEntries.size() && i < plainBackgrounds_.size(); ++i)
        if (playerEntries[i] && playerEntries[i]->backgroundImg)
            playerEntries[i]->backgroundImg->sprite = plainBackgrounds_[i];
    // Rows are filled from the top of the ranking. If there are more players than rows, the lowest
    // ranked are left out.
    for (size_t i = 0; i < rows.size() && i < playerEntries.size(); ++i) {
        ScoreboardEntry* row = playerEntries[i];
        if (!row) continue;
        if (row->playerName) row->playerName->SetText(EscapeRichText(scorekeeper->GetStartingPlayers()[rows[i].playerId]));
        if (row->score) row->score->SetText(ScoreText(rows[i].score));
        if (row->kills) row->kills->SetText(std::to_string(rows[i].kills));
        if (rows[i].playerId == me && row->backgroundImg) row->backgroundImg->sprite = localPlayerHighlight;
    }
}

// ---------------------------------------------------------------- DeathmatchSpawner

int FirstSpawnPointIndex(std::vector<int> playerIds, int localId, int spawnPoints) {
    std::sort(playerIds.begin(), playerIds.end());
    auto it = std::find(playerIds.begin(), playerIds.end(), localId);
    if (it == playerIds.end()) return -1;
    // Also keeps the modulo below from dividing by zero when there is one point.
    if (spawnPoints <= 1) return 0;
    return static_cast<int>(it - playerIds.begin()) % (spawnPoints - 1);
}

void DeathmatchSpawner::Awake() {
    mpSpawnPositions.clear();
    // The child order decides the index of each point, so it must be the same in the scene for all
    // clients.
    if (Entity* holder = FindEntity("MpSpawnPositions"))
        for (int i = 0; i < holder->transform().childCount(); ++i) mpSpawnPositions.emplace_back(holder->transform().GetChild(i));
    else Log::Error("No MpSpawnPositions in the scene", &entity());
    combinedAircraftList.clear();
    // Tier 1 comes first, then tier 2. The stored spawn index, the toggles and SpawnHeight all
    // count in this order, so changing it changes which aircraft they mean.
    for (AircraftListSO* list : {tier1Aircraft.Get(), tier2Aircraft.Get()})
        if (list) combinedAircraftList.insert(combinedAircraftList.end(), list->aircraftList.begin(), list->aircraftList.end());
    if (respawnTogglesParent) InitAircraftToggles(respawnTogglesParent, combinedAircraftList);
}

void DeathmatchSpawner::Start() {
    Spawn();
    // Awake may have switched on the first toggle without calling its handler. This call brings
    // activeToggleIdx and the blueprint into line with whichever toggle is on.
    OnRespawnAircraftToggle(true);
}

void DeathmatchSpawner::Update() {
    Entity* mine = lastSpawned_;
    AircraftHealth* health = mine ? mine->GetComponent<AircraftHealth>() : nullptr;
    // Having no aircraft, whether not yet spawned or already gone, counts as down. An aircraft
    // without an AircraftHealth counts as up for as long as it exists.
    playerDown = !mine || (health && health->IsDead());
}

// Makes the toggles match the aircraft one for one. Toggles already under the parent are reused,
// missing ones are made from the prefab and surplus ones are destroyed, after which each is
// labelled and wired to the handler.
void DeathmatchSpawner::InitAircraftToggles(Transform* parent, const std::vector<TemplateRef>& aircraft) {
    auto readToggles = [&] {
        aircraftToggles.clear();
        for (int i = 0; i < parent->childCount(); ++i)
            if (Toggle* t = parent->GetChild(i)->GetComponent<Toggle>()) aircraftToggles.emplace_back(t);
    };
    readToggles();
    ToggleGroup* group = parent->GetComponent<ToggleGroup>();
    Engine* engine = Engine::Current();
    if (aircraftToggles.size() < aircraft.size() && engine && !aircraftTogglePrefab.empty()) {
        for (size_t i = aircraftToggles.size(); i < aircraft.size(); ++i) {
            Entity* row = engine->scenes().Instantiate(aircraftTogglePrefab.name, &parent->entity());
            Toggle* t = row ? row->GetComponent<Toggle>() : nullptr;
            if (!t) continue;
            // Switched off before it joins the group, so that a prefab saved as on does not
            // compete with the toggle already chosen.
            t->SetIsOnWithoutNotify(false);
            if (group) t->SetGroup(group);
        }
        readToggles();
    }
    // After this there are never more toggles than aircraft, which keeps aircraft[k] below within
    // range.
    while (aircraftToggles.size() > aircraft.size()) {
        if (aircraftToggles.back()) Destroy(&aircraftToggles.back()->entity());
        aircraftToggles.pop_back();
    }
    Ref<DeathmatchSpawner> self(this);
    for (size_t k = 0; k < aircraftToggles.size(); ++k) {
        Toggle* t = aircraftToggles[k];
        if (!t) continue;
        if (Text* label = t->GetComponentInChildren<Text>(true)) label->SetText(aircraft[k].name);
        else Log::Warning("Text field missing from aircraft toggle", &entity());
        Transform* pic = t->transform().Find("SideProfilePic");
        Image* image = pic ? pic->GetComponent<Image>() : nullptr;
        const SOplaneParameters* params = nullptr;
        int offset = 0;
        // Turns the combined index into a tier and a place within it. With 5 aircraft in tier 1, k
        // = 7 fails 7 < 5, the offset becomes 5, and entry 2 of tier 2 is used.
        for (AircraftListSO* list : {tier1Aircraft.Get(), tier2Aircraft.Get()}) {
            if (!list) continue;
            if (static_cast<int>(k) - offset < list->Count()) {
                params = list->PlaneParameters(static_cast<int>(k) - offset);
                break;
            }
            offset += list->Count();
        }
        if (image && params) image->sprite = Textures::GetSprite(params->sideProfile);
        else Log::Warning("Side profile pic missing from aircraft toggle", &entity());
        t->onValueChanged.AddListener([self](bool on) {
            if (self) self->OnRespawnAircraftToggle(on);
        });
    }
    // The respawn list always has one aircraft chosen.
    bool anyOn = std::any_of(aircraftToggles.begin(), aircraftToggles.end(), [](const Ref<Toggle>& t) { return t && t->isOn(); });
    // Set without notifying, so the handler does not run during Awake; Start calls it later.
    if (!anyOn && !aircraftToggles.empty() && aircraftToggles.front()) aircraftToggles.front()->SetIsOnWithoutNotify(true);
}

// Counts only children that carry a Toggle, so a heading or spacer under the parent does not shift
// the result away from the aircraft index. Returns -1 when there is no parent or no toggle is on.
int DeathmatchSpawner::GetIndexOfActiveToggle(Transform* parent) {
    if (parent) {
        int position = 0;
        for (int i = 0; i < parent->childCount(); ++i) {
            Toggle* t = parent->GetChild(i)->GetComponent<Toggle>();
            if (!t) continue;
            if (t->isOn()) return position;
            ++position;
        }
    }
    Log::Error("Could not get index of active aircraft toggle", &entity());
    return -1;
}

void DeathmatchSpawner::OnRespawnAircraftToggle(bool active) {
    // A change of choice in a toggle group reports both the toggle going off and the one coming
    // on. Only the second matters here.
    if (!active) return;
    int index = GetIndexOfActiveToggle(respawnTogglesParent);
    // No toggle on keeps the last choice rather than aiming at aircraft -1.
    if (index < 0 || index >= static_cast<int>(combinedAircraftList.size())) return;
    // Stored before the blueprint is looked up, so Respawn uses the new choice even on a screen
    // without a blueprint picture.
    activeToggleIdx = index;
    if (!blueprint) return;
    int offset = 0;
    for (AircraftListSO* list : {tier1Aircraft.Get(), tier2Aircraft.Get()}) {
        if (!list) continue;
        if (index - offset < list->Count()) {
            if (const SOplaneParameters* p = list->PlaneParameters(index - offset)) blueprint->sprite = Textures::GetSprite(p->blueprint);
            return;
        }
        offset += list->Count();
    }
}

// Extra height for this aircraft above the spawn point, found by the same walk through the tiers
// as the toggles use. An index past both lists, or an aircraft without parameters, gives 0.
float DeathmatchSpawner::SpawnHeight(int index) const {
    int offset = 0;
    for (AircraftListSO* list : {tier1Aircraft.Get(), tier2Aircraft.Get()}) {
        if (!list) continue;
        if (index - offset < list->Count()) {
            const SOplaneParameters* p = list->PlaneParameters(index - offset);
            return p ? p->spawnHeight : 0.f;
        }
        offset += list->Count();
    }
    return 0.f;
}

// The first spawn takes the point that belongs to this player's place in the room; a respawn takes
// a random one. Outside a room only the local number is in the list, so the first point is used.
bool DeathmatchSpawner::GetSpawnPoint(Vec3& pos, Quat& rot, bool randomize) {
    int n = static_cast<int>(mpSpawnPositions.size());
    int index = -1;
    NetClient* net = NetClient::Current();
    if (n > 0 && randomize) {
        index = Random::Range(0, n);
    } else if (n > 0 && net) {
        std::vector<int> ids;
        if (net->InRoom())
            for (const NetPlayer* p : net->PlayerList()) ids.push_back(p->number);
        else ids.push_back(net->LocalPlayerNumber());
        index = FirstSpawnPointIndex(ids, net->LocalPlayerNumber(), n);
    }
    if (index < 0 || !mpSpawnPositions[index]) {
        Log::Error("Could not find spawn position", &entity());
        // The spawner's own place is filled in even on failure. Spawn and Respawn depend on this,
        // since they do not look at the returned value.
        pos = transform().position();
        rot = transform().rotation();
        return false;
    }
    pos = mpSpawnPositions[index]->position();
    rot = mpSpawnPositions[index]->rotation();
    return true;
}

Entity* DeathmatchSpawner::SpawnAt(int index, Vec3 pos, Quat rot) {
    // Has to come before the index check, whose fallback to aircraft 0 needs at least one aircraft
    // in the list.
    if (combinedAircraftList.empty()) {
        Log::Error("No aircraft to spawn", &entity());
        return nullptr;
    }
    // The index may come from stored preferences, so it can be out of date if the lists have since
    // become shorter.
    if (index < 0 || index >= static_cast<int>(combinedAircraftList.size())) {
        Log::Warning("Aircraft index " + std::to_string(index) + " is not in the lists; spawning the first aircraft",
                     &entity());
        index = 0;
    }
    pos.y += SpawnHeight(index);
    NetClient* net = NetClient::Current();
    if (!net) return nullptr;
    // Created by name through the network client, which is why the combined list keeps the
    // templates' names. Update watches the result to set playerDown.
    lastSpawned_ = net->Instantiate(combinedAircraftList[index].name, pos, rot, 0);
    return lastSpawned_;
}

Entity* DeathmatchSpawner::Spawn() {
    Vec3 pos;
    Quat rot;
    GetSpawnPoint(pos, rot, false);
    // The first aircraft is the one stored before the match, or the first in the list if nothing
    // was stored. Later ones follow the respawn toggles instead.
    return SpawnAt(PlayerPrefs::GetInt("dmSpawnAircraftIndex", 0), pos, rot);
}

Entity* DeathmatchSpawner::Respawn() {
    Vec3 pos;
    Quat rot;
    GetSpawnPoint(pos, rot, true);
    return SpawnAt(activeToggleIdx, pos, rot);
}

// ---------------------------------------------------------------- MpTimeSync

std::string ClockText(float secondsLeft) {
    int m = static_cast<int>(secondsLeft / 60.f);
    int s = static_cast<int>(std::fmod(secondsLeft, 60.f));
    return FormatInteger(m, "00") + ":" + FormatInteger(s, "00");
}

void MpTimeSync::Awake() { photonView = GetComponent<NetworkView>(); }

// Elapsed time is counted from this component's start, not from the loading of the level.
void MpTimeSync::Start() { startTime = static_cast<float>(Time::timeSinceLevelLoad()); }

void MpTimeSync::Update() {
    NetClient* net = NetClient::Current();
    // Only the master keeps this value current, because SendElapsedTime answers from the master
    // alone.
    if (net && net->IsMasterClient()) localElapsedTime = static_cast<float>(Time::timeSinceLevelLoad()) - startTime;
    if (doCountdown) {
        timeToDisplay -= Time::deltaTime();
        min = static_cast<int>(timeToDisplay / 60.f);
        sec = static_cast<int>(std::fmod(timeToDisplay, 60.f));
        timeString = ClockText(timeToDisplay);
        if (clockText) clockText->SetText(timeString);
    }
}

// Calling this again while the clock runs restarts it from the new time. The time received from
// the master is not applied here; the caller has to work out what to pass in.
void MpTimeSync::StartTimeCountdown(float time) {
    timeToDisplay = time;
    doCountdown = true;
}

// First step of the exchange: this call runs SendElapsedTime on the master, which answers with
// ReceiveElapsedTime on the client that asked. The result then waits in syncedElapsedTime, with
// timeElapsedSyncReceived set.
void MpTimeSync::RequestElapsedTime() {
    if (!photonView || !photonView->RPC(RpcName::SendElapsedTime, RpcTarget::MasterClient))
        Log::Error("Could not ask the master client for the match time", &entity());
}

void MpTimeSync::SendElapsedTime() {
    NetClient* net = NetClient::Current();
    // The master may have changed while the request was on its way, so the receiver checks again
    // that it holds the role. The reply goes to the sender of the current call, so this makes
    // sense only when run as a remote call.
    if (!net || !net->IsMasterClient() || !photonView) return;
    Log::Info("MasterClient received request for syncedElapsedTime. Current local elapsed time: " +
                  FormatGeneral(localElapsedTime),
              &entity());
    (void)photonView->RpcToPlayer(RpcName::ReceiveElapsedTime, NetCallInfo::Current().sender, {Value(localElapsedTime)});
}

void MpTimeSync::ReceiveElapsedTime(float elapsedTime) {
    // Only the first answer counts; later ones are dropped, so the synced time does not jump if
    // the request was sent more than once.
    if (timeElapsedSyncReceived) return;
    syncedElapsedTime = elapsedTime;
    timeElapsedSyncReceived = true;
    Log::Info("Received elapsed time sync from master client: " + FormatGeneral(elapsedTime), &entity());
}

// ---------------------------------------------------------------- BPSFMultiplayer

bool BPSFMultiplayer::IsMultiplayer() const {
    NetClient* net = NetClient::Current();
    return net && !net->OfflineMode();
}

void BPSFMultiplayer::LeaveRoomAndDisconnect() {
    NetClient* net = NetClient::Current();
    if (!net) return;
    // Leaves the room while the connection is still up, then disconnects whether or not there was
    // a room.
    if (net->InRoom()) (void)net->LeaveRoom(true);
    net->Disconnect();
}

VEL_REGISTER(Scorekeeper) {
    VEL_FIELD(currentScore);
    VEL_FIELD(currentKills);
    t.Operation("UpdatePlayerScore", &Scorekeeper::UpdatePlayerScore);
    t.Operation("PostScoreToLeaderboard", &Scorekeeper::PostScoreToLeaderboard);
    t.Operation("LogScores", &Scorekeeper::LogScores);
}

VEL_REGISTER(ScoreboardEntry) {
    VEL_FIELD(playerName);
    VEL_FIELD(kills);
    VEL_FIELD(score);
    VEL_FIELD(backgroundImg);
}

VEL_REGISTER(DeathmatchScoreboard) {
    VEL_FIELD(localPlayerHighlight);
    VEL_FIELD(playerEntries);
    t.Operation("DisplayScores", &DeathmatchScoreboard::DisplayScores);
}

// The combined list, the spawn points and the toggle list are not registered, because Awake
// rebuilds them from the fields below and the scene.
VEL_REGISTER(DeathmatchSpawner) {
    VEL_FIELD(tier1Aircraft);
    VEL_FIELD(tier2Aircraft);
    VEL_FIELD(aircraftTogglePrefab);
    VEL_FIELD(respawnTogglesParent);
    VEL_FIELD(blueprint);
    VEL_FIELD(activeToggleIdx);
    VEL_FIELD(playerDown);
    t.Operation("Spawn", &DeathmatchSpawner::Spawn);
    t.Operation("Respawn", &DeathmatchSpawner::Respawn);
    t.Operation("OnRespawnAircraftToggle", &DeathmatchSpawner::OnRespawnAircraftToggle);
}

VEL_REGISTER(MpTimeSync) {
    VEL_FIELD(timeElapsedSyncReceived);
    VEL_FIELD(syncedElapsedTime);
    VEL_FIELD(clockText);
    VEL_FIELD(doCountdown);
    VEL_FIELD(timeToDisplay);
    t.Operation("RequestElapsedTime", &MpTimeSync::RequestElapsedTime);
    t.Operation("StartTimeCountdown", &MpTimeSync::StartTimeCountdown);
    t.Operation("SendElapsedTime", &MpTimeSync::SendElapsedTime);
    t.Operation("ReceiveElapsedTime", &MpTimeSync::ReceiveElapsedTime);
}

VEL_REGISTER(BPSFMultiplayer) {
    t.Operation("IsMultiplayer", &BPSFMultiplayer::IsMultiplayer);
    t.Operation("LeaveRoomAndDisconnect", &BPSFMultiplayer::LeaveRoomAndDisconnect);
}

} // namespace vel
