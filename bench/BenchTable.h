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

// min / median / max, and the quartiles around the median: the spread of
// the middle half is q3 - q1.
struct Stats {
    double min = 0;
    double median = 0;
    double max = 0;
    double q1 = 0;
    double q3 = 0;
    double spread() const { return q3 - q1; }
};
Stats statsOf(std::vector<double> samples);

// One measured pair: samples of the baseline and the subject, taken in
// alternating rounds, and the ratio of each round's pair (none for a round
// whose baseline figure was 0).
struct Pair {
    std::vector<double> baseline;
    std::vector<double> subject;
    std::vector<double> ratios;
    int wanted = 0;       // rounds asked for
    int failedRounds = 0; // rounds run again because a side failed
    // Every round asked for was measured.
    bool complete() const { return int(subject.size()) == wanted; }
};

// Runs `warmup` unmeasured rounds, then `rounds` measured ones; in each round
// the baseline and the subject run once, their order alternating. Each
// function returns the figure of one run (milliseconds, MiB, % CPU, ...), or
// a negative one when the run failed: that round is not counted and runs
// again, at most retryLimit(rounds) times in all.
Pair interleave(int rounds, const std::function<double()>& baseline,
                const std::function<double()>& subject, int warmup = 1);
// How many failed rounds a pair of `rounds` may run again.
int retryLimit(int rounds);

// The table of figures. Rows are printed as they are added, so a long run
// shows its progress.
class Table {
public:
    // `title` names the program's area ("activity decode", "picker", ...).
    explicit Table(std::string title);

    // A row: a case, the unit of its figures, the baseline's name, then the
    // figures of both sides, the per-round ratios and their spread (the
    // interquartile range).
    void add(const std::string& caseName, const std::string& unit,
             const std::string& baselineName, const Pair& pair);
    // A row for a figure that has no baseline (a count, a size).
    void note(const std::string& caseName, const std::string& text);
    // The row of a case that could not be measured, with why; the program's
    // status() is 1 from then on, and its other rows go on.
    void unmeasured(const std::string& caseName, const std::string& why);
    // 0 while every row was measured, else 1.
    int status() const { return m_unmeasured ? 1 : 0; }

    // The column header; scripts/bench prints it once for all programs.
    static std::string header();
    // The text of an unmeasured row after its case.
    static constexpr const char* unmeasuredText = "could not be measured: ";

private:
    std::string m_title;
    bool m_unmeasured = false;
};

// True when the program was started with --no-header (scripts/bench).
bool wantsHeader(int argc, char** argv);
// The value of --rounds=N, else `fallback`.
int roundsArgument(int argc, char** argv, int fallback);

// How many times slower than on an idle machine things may run now: the
// load average of the last minute per processor, at least 1 (a bound of the
// benchmark's own waits, never a figure).
double loadFactor();
// ms stretched by loadFactor(): a bound on a wait that ends on its event.
int loadScaledMs(int ms);

} // namespace vantle::bench
