/*
 * Times alternating runs of two functions, reduces the samples to order statistics and prints them
 * as fixed-width rows on standard output. interleave() gathers samples and per-round ratios into a
 * Pair, and Table::add() passes each of its lists through statsOf() and prints the row at once. A
 * Table holds only its title and a flag that unmeasured() sets and status() reads. The remaining
 * functions read command-line options and stretch time limits by the machine's load.
 */
#include "bench/BenchTable.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace vantle::bench {

double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double timeMs(const std::function<void()>& work)
{
    const double start = nowMs();
    work();
    return nowMs() - start;
}

Stats statsOf(std::vector<double> samples)
{
    if (samples.empty())
        return {};
    std::sort(samples.begin(), samples.end());
    // The value at fraction p of the sorted samples, between two neighbours
    // where it falls between them.
    const auto at = [&samples](double p) {
        // Linear interpolation over the n - 1 gaps: for samples 1, 2, 3, 4 and p = 0.25 the
        // position is 0.75, so the value is 1 + (2 - 1) * 0.75 = 1.75.
        const double position = p * double(samples.size() - 1);
        const size_t below = size_t(position);
        // The last sample, or a single one, has no neighbour above, so the index stays within the
        // vector.
        const size_t above = std::min(below + 1, samples.size() - 1);
        return samples[below] + (samples[above] - samples[below]) * (position - double(below));
    };
    Stats stats;
    stats.min = samples.front();
    stats.max = samples.back();
    stats.median = at(0.5);
    stats.q1 = at(0.25);
    stats.q3 = at(0.75);
    return stats;
}

Pair interleave(int rounds, const std::function<double()>& baseline,
                const std::function<double()>& subject, int warmup)
{
    for (int i = 0; i < warmup; ++i) {
        baseline();
        subject();
    }
    Pair pair;
    pair.wanted = rounds;
    // i advances only on success, so a failed round is repeated in the same order and the kept
    // rounds still alternate.
    for (int i = 0; i < rounds;) {
        double b = 0;
        double s = 0;
        if (i % 2 == 0) {
            b = baseline();
            s = b < 0 ? -1 : subject();
        } else {
            s = subject();
            b = s < 0 ? -1 : baseline();
        }
        if (b < 0 || s < 0) {
            // With 20 rounds the limit is 4, so the fifth failure ends the loop; the Pair then
            // holds fewer samples than wanted and complete() is false.
            if (++pair.failedRounds > retryLimit(rounds))
                break;
            continue;
        }
        ++i;
        pair.baseline.push_back(b);
        pair.subject.push_back(s);
        // A skipped ratio makes this list shorter than the sample lists, so their indexes need not
        // match.
        if (b > 0)
            pair.ratios.push_back(s / b);
    }
    return pair;
}

int retryLimit(int rounds)
{
    return std::max(2, rounds / 5);
}

namespace {

// About three significant digits: 250.4 gives 250, 42.42 gives 42.4 and 3.14159 gives 3.14.
std::string figure(double value)
{
    char text[32];
    if (value >= 100)
        std::snprintf(text, sizeof text, "%.0f", value);
    else if (value >= 10)
        std::snprintf(text, sizeof text, "%.1f", value);
    else
        std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string triple(const Stats& s)
{
    return figure(s.min) + " / " + figure(s.median) + " / " + figure(s.max);
}

} // namespace

Table::Table(std::string title)
    : m_title(std::move(title))
{
}

std::string Table::header()
{
    // The widths must match those in add(), and the first two those in note(), or the columns
    // shift.
    char line[256];
    std::snprintf(line, sizeof line, "%-18s %-50s %-6s %-24s %-22s %-22s %-22s %s", "area", "case", "unit",
                  "baseline", "baseline min/med/max", "subject min/med/max", "ratio min/med/max", "ratio IQR");
    return line;
}

void Table::add(const std::string& caseName, const std::string& unit,
                const std::string& baselineName, const Pair& pair)
{
    // No ratio where the baseline's figure was 0 in every round.
    const Stats ratios = statsOf(pair.ratios);
    const std::string ratioText = pair.ratios.empty() ? std::string("- (baseline 0)") : triple(ratios);
    const std::string spread = pair.ratios.empty() ? std::string("-") : figure(ratios.spread());
    std::printf("%-18s %-50s %-6s %-24s %-22s %-22s %-22s %s\n", m_title.c_str(), caseName.c_str(),
                unit.c_str(), baselineName.c_str(), triple(statsOf(pair.baseline)).c_str(),
                triple(statsOf(pair.subject)).c_str(), ratioText.c_str(), spread.c_str());
    std::fflush(stdout);
}

void Table::note(const std::string& caseName, const std::string& text)
{
    std::printf("%-18s %-50s %s\n", m_title.c_str(), caseName.c_str(), text.c_str());
    std::fflush(stdout);
}

void Table::unmeasured(const std::string& caseName, const std::string& why)
{
    m_unmeasured = true;
    note(caseName, unmeasuredText + why);
}

bool wantsHeader(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--no-header")
            return false;
    }
    return true;
}

int roundsArgument(int argc, char** argv, int fallback)
{
    constexpr std::string_view key = "--rounds=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg.starts_with(key)) {
            // The view runs to the end of argv[i], so data() is null-terminated as atoi needs.
            // Zero, negative or non-numeric values are passed over for a later --rounds=.
            const int n = std::atoi(arg.substr(key.size()).data());
            if (n > 0)
                return n;
        }
    }
    return fallback;
}

double loadFactor()
{
    double load = 0;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = 0;
        std::fclose(file);
    }
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // A load of 12 on 8 processors gives 1.5, a load of 2 gives 1. sysconf() returns -1 on
    // failure, hence the lower bound on the divisor.
    return std::max(1.0, load / double(std::max(1L, processors)));
}

int loadScaledMs(int ms)
{
    // Capped at one hour while still a double, so a large product does not overflow int.
    return int(std::min(double(ms) * loadFactor(), 3600.0 * 1000));
}

} // namespace vantle::bench
