/*
 * Prints benchmark results to stdout as fixed-width rows: each number becomes text first, then one
 * shared format lines up header, measured rows and failures alike.
 */
#include "bench_table.h"

#include <cstdio>

namespace {
// Widths are minimums: a longer figure name is not cut but pushes its row's later columns right.
constexpr const char *RowFormat = "%-50s %12s %-6s %-10s %s\n";

std::string Fixed(double value, int decimals) {
    // Longer text would be cut to 63 characters.
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string GoalText(const Goal &goal, int decimals) {
    switch (goal.kind) {
    case Goal::Kind::AtMost:
        return "<= " + Fixed(goal.limit, decimals);
    case Goal::Kind::AtLeast:
        return ">= " + Fixed(goal.limit, decimals);
    case Goal::Kind::None:
        break;
    }
    return "";
}
} // namespace

// Compares the unrounded value: 5.0004 against AtMost(5) at 3 decimals prints 5.000 beside <=
// 5.000, yet MISSED.
bool Goal::MetBy(double value) const {
    switch (kind) {
    case Kind::AtMost:
        return value <= limit;
    case Kind::AtLeast:
        return value >= limit;
    case Kind::None:
        break;
    }
    return true;
}

void PrintTableHeader() {
    std::printf(RowFormat, "figure", "measured", "unit", "goal", "verdict");
    std::printf("%s\n", std::string(90, '-').c_str());
}

void PrintSection(const std::string &title) {
    std::printf("[%s]\n", title.c_str());
    std::fflush(stdout);
}

void PrintRow(const std::string &figure, double value, int decimals, const std::string &unit,
              Goal goal) {
    const char *verdict = goal.kind == Goal::Kind::None ? "" : goal.MetBy(value) ? "met" : "MISSED";
    std::printf(RowFormat, figure.c_str(), Fixed(value, decimals).c_str(), unit.c_str(),
                GoalText(goal, decimals).c_str(), verdict);
    // Flushed per row, so finished rows show at once even when stdout is a pipe.
    std::fflush(stdout);
}

void PrintFailure(const std::string &figure, const std::string &reason) {
    std::printf(RowFormat, figure.c_str(), "-", "", "", ("not measured: " + reason).c_str());
    std::fflush(stdout);
}
