#pragma once
// The one table every benchmark prints into: a figure, its measured value with the unit, and
// where the figure has a goal, the goal and whether it is met. bash bench/run.sh prints the
// header once and the rows of every benchmark under it.

#include <string>

struct Goal {
    enum class Kind { None, AtMost, AtLeast };
    Kind kind = Kind::None;
    double limit = 0;

    static Goal AtMost(double limit) { return {Kind::AtMost, limit}; }
    static Goal AtLeast(double limit) { return {Kind::AtLeast, limit}; }
    bool MetBy(double value) const;
};

// A line of column titles and a rule.
void PrintTableHeader();
// A section title, so rows from one measurement stand together.
void PrintSection(const std::string &title);
// value shown with the given number of decimals; the goal's limit with the same.
void PrintRow(const std::string &figure, double value, int decimals, const std::string &unit,
              Goal goal = {});
// A row that could not be measured, with the reason.
void PrintFailure(const std::string &figure, const std::string &reason);
