#pragma once
// A console reporter that keeps every benchmark's time, so a bench can print each case against a
// baseline measured in the same run (an empty frame, the detector alone, ...).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace vel::bench {

class BaselineReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            nanoseconds_[r.run_name.function_name] =
                r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    bool Has(const std::string& name) const { return nanoseconds_.count(name) != 0; }
    double Nanoseconds(const std::string& name) const {
        auto it = nanoseconds_.find(name);
        return it == nanoseconds_.end() ? 0.0 : it->second;
    }

    // Prints the heading with the baseline's time, then one line for each case that ran: its time in
    // microseconds, as a multiple of the baseline and as the time above it.
    void PrintAgainst(const char* baseline, std::initializer_list<const char*> cases, const char* heading) const {
        double base = Nanoseconds(baseline);
        std::printf("\n%s (%.2f us):\n", heading, base / 1e3);
        for (const char* name : cases)
            if (Has(name))
                std::printf("  %-26s %9.2f us  (%.2fx the baseline, %.2f us above it)\n", name,
                            Nanoseconds(name) / 1e3, base > 0 ? Nanoseconds(name) / base : 0.0,
                            (Nanoseconds(name) - base) / 1e3);
    }

private:
    std::map<std::string, double> nanoseconds_;
};

} // namespace vel::bench
