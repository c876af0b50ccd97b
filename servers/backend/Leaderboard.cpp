#include "servers/backend/Leaderboard.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/online/BackendProtocol.h"

namespace vel::backend::board {

namespace {

// Eight levels of 16 buckets: a position sums at most 15 rows per level.
constexpr int kLevels = kCountLevels;
constexpr int kShift = kCountShift;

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

namespace {
constexpr size_t kValueDigits = 8, kTimeDigits = 12;

// The value and player an order key was made from: board rows read from the index alone.
Entry FromOrderKey(const std::string& key) {
    Entry e;
    e.value = kMaxStatisticValue - static_cast<int64_t>(std::strtoll(key.substr(0, kValueDigits).c_str(), nullptr, 16));
    e.playerId = key.substr(kValueDigits + kTimeDigits);
    return e;
}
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
        // Values nobody holds any more leave, so range reads only meet held values.
        if (d < 0)
            tx.Exec("DELETE FROM statistic_counts WHERE name = $1 AND level = $2 AND bucket = $3 AND n <= 0",
                    {name, key.first, key.second});
    }
    return value;
}

int64_t CountAbove(SqlTx& tx, const std::string& name, int64_t value) {
    // A value w above v first differs from v at some level below the top: it sits in a later
    // bucket of the same parent bucket there. At the top level, every later bucket counts.
    static const std::string sql = [] {
        std::string q = "SELECT ";
        int p = 2;
        for (int level = 0; level < kLevels; ++level) {
            if (level) q += " + ";
            q += "(SELECT COALESCE(SUM(n), 0) FROM statistic_counts WHERE name = $1 AND level = " +
                 std::to_string(level) + " AND bucket > $" + std::to_string(p++);
            if (level < kLevels - 1) q += " AND bucket < $" + std::to_string(p++);
            q += ")";
        }
        return q;
    }();
    std::vector<SqlParam> p{name};
    for (int level = 0; level < kLevels; ++level) {
        int64_t b = value >> (kShift * level);
        p.push_back(b);
        if (level < kLevels - 1) p.push_back(((b >> kShift) + 1) << kShift);
    }
    return tx.QueryInt(sql, p);
}

namespace {

// The number of players per value for every value in [lo, hi]. A run of entries in board
// order holds every value between its first and last, so one range read covers the run.
std::map<int64_t, int64_t> CountsBetween(SqlTx& tx, const std::string& name, int64_t lo, int64_t hi) {
    std::map<int64_t, int64_t> out;
    for (const SqlRow& r : tx.Query("SELECT bucket, n FROM statistic_counts WHERE name = $1 AND level = 0 "
                                    "AND bucket >= $2 AND bucket <= $3",
                                    {name, lo, hi}))
        out[r.Int(0)] = r.Int(1);
    return out;
}

// Positions down a run of entries in board order, from the first one's: an entry with a
// lower value than the one before it sits exactly the players holding that value lower.
void NumberDown(SqlTx& tx, const std::string& name, std::vector<Entry>& entries, int64_t firstPosition) {
    if (entries.empty()) return;
    auto counts = CountsBetween(tx, name, entries.back().value, entries.front().value);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i == 0) entries[i].position = firstPosition;
        else if (entries[i].value == entries[i - 1].value) entries[i].position = entries[i - 1].position;
        else entries[i].position = entries[i - 1].position + counts[entries[i - 1].value];
    }
}

// Fills in display names with one read.
void Name(SqlTx& tx, std::vector<Entry>& entries) {
    if (entries.empty()) return;
    std::string sql = "SELECT id, display_name FROM players WHERE id IN (";
    std::vector<SqlParam> ids;
    for (size_t i = 0; i < entries.size(); ++i) {
        sql += (i ? ", $" : "$") + std::to_string(i + 1);
        ids.push_back(entries[i].playerId);
    }
    std::map<std::string, std::string> names;
    for (const SqlRow& r : tx.Query(sql + ")", ids)) names[r.Text(0)] = r.Text(1);
    for (Entry& e : entries) e.displayName = names[e.playerId];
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
    auto me = tx.QueryOne("SELECT value, order_key FROM statistics WHERE player_id = $1 AND name = $2", {playerId, name});
    if (!me || max <= 0) return out;
    const std::string orderKey = me->Text(1);
    std::vector<Entry> before, after; // before: nearest first
    for (const SqlRow& r : tx.Query("SELECT order_key FROM statistics WHERE name = $1 AND order_key < $2 "
                                    "ORDER BY order_key DESC LIMIT $3",
                                    {name, orderKey, max - 1}))
        before.push_back(FromOrderKey(r.Text(0)));
    for (const SqlRow& r : tx.Query("SELECT order_key FROM statistics WHERE name = $1 AND order_key > $2 "
                                    "ORDER BY order_key LIMIT $3",
                                    {name, orderKey, max - 1}))
        after.push_back(FromOrderKey(r.Text(0)));
    int64_t nb = static_cast<int64_t>(before.size()), na = static_cast<int64_t>(after.size());
    int64_t takeBefore = std::min(nb, (max - 1) / 2);
    int64_t takeAfter = std::min(na, max - 1 - takeBefore);
    takeBefore = std::min(nb, max - 1 - takeAfter);
    for (int64_t i = takeBefore - 1; i >= 0; --i) out.push_back(before[static_cast<size_t>(i)]);
    out.push_back(Entry{playerId, {}, 0, me->Int(0)});
    for (int64_t i = 0; i < takeAfter; ++i) out.push_back(after[static_cast<size_t>(i)]);
    // The first entry's position from the player's: every value from the first entry's down to
    // the player's own, the player's excluded, lies above the player.
    size_t mine = static_cast<size_t>(takeBefore);
    auto counts = CountsBetween(tx, name, out.back().value, out.front().value);
    int64_t first = CountAbove(tx, name, out[mine].value);
    for (auto it = counts.upper_bound(out[mine].value); it != counts.end(); ++it) first -= it->second;
    out[0].position = first;
    for (size_t i = 1; i < out.size(); ++i) {
        if (out[i].value == out[i - 1].value) out[i].position = out[i - 1].position;
        else out[i].position = out[i - 1].position + counts[out[i - 1].value];
    }
    Name(tx, out);
    return out;
}

} // namespace vel::backend::board
