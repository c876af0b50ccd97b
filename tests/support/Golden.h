#pragma once
// Golden runs: a simulated run reduced to rows of rounded numbers and one hash of them,
// pinned in its test, so a change to the simulation's numbers between commits is seen and
// has to be accepted on purpose:
//
//   // Update when a change to the flight model is meant to move these numbers: run the test
//   // and copy the value its failure prints.
//   constexpr uint64_t kGoldenFlight = 0x0123456789abcdef;
//   EXPECT_TRUE(MatchesGolden(trace, kGoldenFlight, "kGoldenFlight", __FILE__));
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace vel {

class GoldenTrace {
public:
    // Numbers are rounded to whole multiples of `grid` (for example 1e-3) before they count.
    explicit GoldenTrace(double grid) : grid_(grid) {
        decimals_ = std::max(0, static_cast<int>(std::ceil(-std::log10(grid) - 1e-9)));
    }

    void Row(const std::string& label, std::initializer_list<double> values) {
        Mix(label);
        std::string line = label + ":";
        for (double v : values) {
            long long q = Quantise(v);
            for (int i = 0; i < 8; ++i) MixByte(static_cast<unsigned char>(static_cast<unsigned long long>(q) >> (8 * i)));
            char text[48];
            std::snprintf(text, sizeof text, " %.*f", decimals_, static_cast<double>(q) * grid_);
            line += text;
        }
        table_ += line + "\n";
    }

    uint64_t Hash() const { return hash_; }
    const std::string& Table() const { return table_; }

private:
    long long Quantise(double v) const {
        if (!std::isfinite(v)) return std::isnan(v) ? 0x7ff8000000000000LL : (v > 0 ? 0x7ff0000000000000LL : -0x7ff0000000000000LL);
        return std::llround(v / grid_);
    }
    void Mix(const std::string& s) {
        for (char c : s) MixByte(static_cast<unsigned char>(c));
        MixByte(0);
    }
    void MixByte(unsigned char b) {
        hash_ ^= b;
        hash_ *= 0x100000001b3ULL; // FNV-1a, 64 bits
    }

    double grid_;
    int decimals_ = 0;
    uint64_t hash_ = 0xcbf29ce484222325ULL;
    std::string table_;
};

// Passes when the trace hashes to `pinned`; otherwise says which constant to change, to what,
// and shows the numbers the run gives now.
inline ::testing::AssertionResult MatchesGolden(const GoldenTrace& trace, uint64_t pinned, const char* constant,
                                                const char* file) {
    if (trace.Hash() == pinned) return ::testing::AssertionSuccess();
    char now[32], was[32];
    std::snprintf(now, sizeof now, "0x%016llx", static_cast<unsigned long long>(trace.Hash()));
    std::snprintf(was, sizeof was, "0x%016llx", static_cast<unsigned long long>(pinned));
    return ::testing::AssertionFailure()
           << "The numbers of this golden run changed (pinned " << was << ", now " << now << ").\n"
           << "If the change is meant, update the pinned value: set " << constant << " in " << file << " to " << now
           << " and commit it with the change. Otherwise the change moved the simulation by accident.\n"
           << "The run now gives:\n"
           << trace.Table();
}

} // namespace vel
