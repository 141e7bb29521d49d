#pragma once
// What every benchmark program shares: timing, interleaved rounds of a
// subject against its baseline, and the table the figures are printed in.
//
// The machines these run on are noisy. A subject is therefore always measured
// against a baseline in the same run, the two alternating round by round, and
// the figure that counts is the ratio of each round's pair (subject time over
// baseline time), reported as min / median / max.

#include <functional>
#include <string>
#include <vector>

namespace vantle::bench {

// Milliseconds of a monotonic clock.
double nowMs();
// Milliseconds one call of `work` takes.
double timeMs(const std::function<void()>& work);

struct Stats {
    double min = 0;
    double median = 0;
    double max = 0;
};
Stats statsOf(std::vector<double> samples);

// One measured pair: samples of the baseline and the subject, taken in
// alternating rounds, and the ratio of each round's pair (none for a round
// whose baseline figure was 0).
struct Pair {
    std::vector<double> baseline;
    std::vector<double> subject;
    std::vector<double> ratios;
};

// Runs `warmup` unmeasured rounds, then `rounds` measured ones; in each round
// the baseline and the subject run once, their order alternating. Each
// function returns the figure of one run (milliseconds, MiB, % CPU, ...).
Pair interleave(int rounds, const std::function<double()>& baseline,
                const std::function<double()>& subject, int warmup = 1);

// The table of figures. Rows are printed as they are added, so a long run
// shows its progress.
class Table {
public:
    // `title` names the program's area ("activity decode", "picker", ...).
    explicit Table(std::string title);

    // A row: a case, the unit of its figures, the baseline's name, then the
    // figures of both sides and the per-round ratios.
    void add(const std::string& caseName, const std::string& unit,
             const std::string& baselineName, const Pair& pair);
    // A row for a figure that has no baseline (a count, a size).
    void note(const std::string& caseName, const std::string& text);

    // The column header; scripts/bench prints it once for all programs.
    static std::string header();

private:
    std::string m_title;
};

// True when the program was started with --no-header (scripts/bench).
bool wantsHeader(int argc, char** argv);
// The value of --rounds=N, else `fallback`.
int roundsArgument(int argc, char** argv, int fallback);

} // namespace vantle::bench
