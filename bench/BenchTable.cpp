#include "bench/BenchTable.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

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
    const size_t n = samples.size();
    const double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    return {samples.front(), median, samples.back()};
}

Pair interleave(int rounds, const std::function<double()>& baseline,
                const std::function<double()>& subject, int warmup)
{
    for (int i = 0; i < warmup; ++i) {
        baseline();
        subject();
    }
    Pair pair;
    for (int i = 0; i < rounds; ++i) {
        double b = 0;
        double s = 0;
        if (i % 2 == 0) {
            b = baseline();
            s = subject();
        } else {
            s = subject();
            b = baseline();
        }
        pair.baseline.push_back(b);
        pair.subject.push_back(s);
        if (b > 0)
            pair.ratios.push_back(s / b);
    }
    return pair;
}

namespace {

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
    char line[256];
    std::snprintf(line, sizeof line, "%-18s %-34s %-6s %-24s %-22s %-22s %s", "area", "case", "unit",
                  "baseline", "baseline min/med/max", "subject min/med/max", "ratio min/med/max");
    return line;
}

void Table::add(const std::string& caseName, const std::string& unit,
                const std::string& baselineName, const Pair& pair)
{
    // No ratio where the baseline's figure was 0 in every round.
    const std::string ratios = pair.ratios.empty() ? std::string("- (baseline 0)") : triple(statsOf(pair.ratios));
    std::printf("%-18s %-34s %-6s %-24s %-22s %-22s %s\n", m_title.c_str(), caseName.c_str(),
                unit.c_str(), baselineName.c_str(), triple(statsOf(pair.baseline)).c_str(),
                triple(statsOf(pair.subject)).c_str(), ratios.c_str());
    std::fflush(stdout);
}

void Table::note(const std::string& caseName, const std::string& text)
{
    std::printf("%-18s %-34s %s\n", m_title.c_str(), caseName.c_str(), text.c_str());
    std::fflush(stdout);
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
            const int n = std::atoi(arg.substr(key.size()).data());
            if (n > 0)
                return n;
        }
    }
    return fallback;
}

} // namespace vantle::bench
