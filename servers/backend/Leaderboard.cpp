#include "servers/backend/Leaderboard.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/online/BackendProtocol.h"

namespace vel::backend::board {

namespace {

constexpr int kLevels = 4;
constexpr int kShift = 8;

void AddCount(std::map<std::pair<int64_t, int64_t>, int64_t>& deltas, int64_t value, int64_t d) {
    for (int level = 0; level < kLevels; ++level) deltas[{level, value >> (kShift * level)}] += d;
}

Entry ReadEntry(const SqlRow& r) {
    // Columns: player_id, value, display_name
    return Entry{r.Text(0), r.Text(2), 0, r.Int(1)};
}

constexpr const char* kEntryColumns =
    "SELECT s.player_id, s.value, p.display_name FROM statistics s JOIN players p ON p.id = s.player_id ";

} // namespace

std::string OrderKey(int64_t value, int64_t reachedAtMs, const std::string& playerId) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%08llx%012llx", static_cast<unsigned long long>(kMaxStatisticValue - value),
                  static_cast<unsigned long long>(reachedAtMs & 0xFFFFFFFFFFFFll));
    return buf + playerId;
}

void LockPlayer(SqlTx& tx, const std::string& playerId) {
    if (tx.dialect() == SqlDialect::Postgres) tx.Query("SELECT id FROM players WHERE id = $1 FOR UPDATE", {playerId});
}

int64_t Submit(SqlTx& tx, const std::string& playerId, const std::string& name, int64_t value, int64_t nowMs) {
    auto old = tx.QueryOne("SELECT value FROM statistics WHERE player_id = $1 AND name = $2", {playerId, name});
    std::map<std::pair<int64_t, int64_t>, int64_t> deltas;
    if (!old) {
        tx.Exec("INSERT INTO statistics(player_id, name, value, reached_at, order_key) VALUES ($1, $2, $3, $4, $5)",
                {playerId, name, value, nowMs, OrderKey(value, nowMs, playerId)});
        AddCount(deltas, value, +1);
    } else if (value > old->Int(0)) {
        tx.Exec("UPDATE statistics SET value = $3, reached_at = $4, order_key = $5 WHERE player_id = $1 AND name = $2",
                {playerId, name, value, nowMs, OrderKey(value, nowMs, playerId)});
        AddCount(deltas, old->Int(0), -1);
        AddCount(deltas, value, +1);
    } else {
        return old->Int(0);
    }
    // Rows in one order for every writer, so concurrent writers cannot deadlock on them.
    for (auto& [key, d] : deltas) {
        if (d == 0) continue;
        tx.Exec("INSERT INTO statistic_counts(name, level, bucket, n) VALUES ($1, $2, $3, $4) "
                "ON CONFLICT(name, level, bucket) DO UPDATE SET n = statistic_counts.n + excluded.n",
                {name, key.first, key.second, d});
    }
    return value;
}

int64_t CountAbove(SqlTx& tx, const std::string& name, int64_t value) {
    // A value w above v first differs from v at some level below the top: it sits in a later
    // bucket of the same parent bucket there. At the top level, every later bucket counts.
    std::vector<SqlParam> p{name};
    for (int level = 0; level < kLevels - 1; ++level) {
        int64_t b = value >> (kShift * level);
        p.push_back(b);
        p.push_back(((b >> kShift) + 1) << kShift);
    }
    p.push_back(value >> (kShift * (kLevels - 1)));
    return tx.QueryInt(
        "SELECT "
        "(SELECT COALESCE(SUM(n), 0) FROM statistic_counts WHERE name = $1 AND level = 0 AND bucket > $2 AND bucket < $3) + "
        "(SELECT COALESCE(SUM(n), 0) FROM statistic_counts WHERE name = $1 AND level = 1 AND bucket > $4 AND bucket < $5) + "
        "(SELECT COALESCE(SUM(n), 0) FROM statistic_counts WHERE name = $1 AND level = 2 AND bucket > $6 AND bucket < $7) + "
        "(SELECT COALESCE(SUM(n), 0) FROM statistic_counts WHERE name = $1 AND level = 3 AND bucket > $8)",
        p);
}

int64_t CountAt(SqlTx& tx, const std::string& name, int64_t value) {
    return tx.QueryInt("SELECT n FROM statistic_counts WHERE name = $1 AND level = 0 AND bucket = $2", {name, value});
}

namespace {
// Positions down a run of entries in board order, from the first one's.
void NumberDown(SqlTx& tx, const std::string& name, std::vector<Entry>& entries, int64_t firstPosition) {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i == 0) entries[i].position = firstPosition;
        else if (entries[i].value == entries[i - 1].value) entries[i].position = entries[i - 1].position;
        else entries[i].position = entries[i - 1].position + CountAt(tx, name, entries[i - 1].value);
    }
}
} // namespace

std::vector<Entry> Top(SqlTx& tx, const std::string& name, int64_t start, int64_t max) {
    std::vector<Entry> out;
    for (const SqlRow& r : tx.Query(std::string(kEntryColumns) +
                                        "WHERE s.name = $1 ORDER BY s.order_key LIMIT $2 OFFSET $3",
                                    {name, max, start}))
        out.push_back(ReadEntry(r));
    if (!out.empty()) NumberDown(tx, name, out, CountAbove(tx, name, out.front().value));
    return out;
}

std::vector<Entry> Around(SqlTx& tx, const std::string& name, const std::string& playerId, int64_t max) {
    std::vector<Entry> out;
    auto me = tx.QueryOne(std::string(kEntryColumns) + "WHERE s.name = $1 AND s.player_id = $2", {name, playerId});
    if (!me || max <= 0) return out;
    auto key = tx.QueryOne("SELECT order_key FROM statistics WHERE player_id = $1 AND name = $2", {playerId, name});
    const std::string orderKey = key->Text(0);
    std::vector<Entry> before, after; // before: nearest first
    for (const SqlRow& r : tx.Query(std::string(kEntryColumns) +
                                        "WHERE s.name = $1 AND s.order_key < $2 ORDER BY s.order_key DESC LIMIT $3",
                                    {name, orderKey, max - 1}))
        before.push_back(ReadEntry(r));
    for (const SqlRow& r : tx.Query(std::string(kEntryColumns) +
                                        "WHERE s.name = $1 AND s.order_key > $2 ORDER BY s.order_key LIMIT $3",
                                    {name, orderKey, max - 1}))
        after.push_back(ReadEntry(r));
    int64_t nb = static_cast<int64_t>(before.size()), na = static_cast<int64_t>(after.size());
    int64_t takeBefore = std::min(nb, (max - 1) / 2);
    int64_t takeAfter = std::min(na, max - 1 - takeBefore);
    takeBefore = std::min(nb, max - 1 - takeAfter);
    for (int64_t i = takeBefore - 1; i >= 0; --i) out.push_back(before[static_cast<size_t>(i)]);
    out.push_back(ReadEntry(*me));
    for (int64_t i = 0; i < takeAfter; ++i) out.push_back(after[static_cast<size_t>(i)]);
    // The player's position, then upwards: an entry above with a different value sits
    // exactly the players holding its value above the one below it.
    size_t mine = static_cast<size_t>(takeBefore);
    out[mine].position = CountAbove(tx, name, out[mine].value);
    for (size_t i = mine; i-- > 0;) {
        if (out[i].value == out[i + 1].value) out[i].position = out[i + 1].position;
        else out[i].position = out[i + 1].position - CountAt(tx, name, out[i].value);
    }
    std::vector<Entry> tail(out.begin() + static_cast<std::ptrdiff_t>(mine), out.end());
    NumberDown(tx, name, tail, out[mine].position);
    std::copy(tail.begin(), tail.end(), out.begin() + static_cast<std::ptrdiff_t>(mine));
    return out;
}

} // namespace vel::backend::board
