#pragma once
// Player statistics and the leaderboards built on them.
//
// Rules:
// - A player keeps the best value posted for a statistic: an update below the stored value
//   changes nothing (and is still answered with the stored value).
// - The board lists the higher value first; equal values in the order they were reached
//   (the earlier first), then by player id.
// - A position is the number of players with a strictly higher value (0-based), so equal
//   values share a position ("1, 2, 2, 4").
// - A player with no value for the statistic is not on its board: the board around that
//   player is empty.
//
// Reads stay fast on large boards: the order key is indexed (and holds the value and player,
// so neighbours come from the index alone), and the number of players per value is summed
// in statistic_counts at eight levels (value >> 0, 4, ... 28), so a position costs a few range
// sums of at most 15 rows each, never a count over the board.
#include <cstdint>
#include <string>
#include <vector>

#include "servers/backend/Database.h"

namespace vel::backend::board {

// The levels of statistic_counts: level k counts players per (value >> k * kCountShift).
inline constexpr int kCountLevels = 8;
inline constexpr int kCountShift = 4;

struct Entry {
    std::string playerId;
    std::string displayName;
    int64_t position = 0;
    int64_t value = 0;
};

// Fixed-width text that sorts in board order: (max - value), reached time, player id.
std::string OrderKey(int64_t value, int64_t reachedAtMs, const std::string& playerId);

// Posts a value (0 .. kMaxStatisticValue) and returns the value now stored. Call inside a
// write transaction that has locked the player (see LockPlayer).
int64_t Submit(SqlTx& tx, const std::string& playerId, const std::string& name, int64_t value, int64_t nowMs);
// Serialises writers of one player's statistics (PostgreSQL; SQLite writers are serial anyway).
void LockPlayer(SqlTx& tx, const std::string& playerId);

// Players with a value above `value`: the position of a player holding `value`.
int64_t CountAbove(SqlTx& tx, const std::string& name, int64_t value);

// `max` entries from the `start`-th (0-based, in board order).
std::vector<Entry> Top(SqlTx& tx, const std::string& name, int64_t start, int64_t max);
// Up to `max` entries centred on the player (fewer on one side move the window to the
// other); empty when the player has no value.
std::vector<Entry> Around(SqlTx& tx, const std::string& name, const std::string& playerId, int64_t max);

} // namespace vel::backend::board
