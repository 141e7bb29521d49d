/*
 * Builds a synthetic activity report as JSON bytes from a seed. One Random is handed by reference
 * through the item and text helpers, so adding, removing or moving a draw changes what is
 * generated after it. Item states are tallied as the items are made, which keeps the report's
 * counts in step with its list. Escaping, where asked for, is a last pass over the finished text.
 */
#include "bench/ActivityReportGenerator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>

namespace vantle::bench {

namespace {

// A small deterministic generator (xorshift), so reports do not depend on the
// standard library's distributions.
class Random {
public:
    // A zero state would stay zero for good. The seed reaches only the low 32 bits, so the
    // constant's upper half keeps the state nonzero for any seed, 0 included.
    explicit Random(unsigned seed)
        : m_state(0x9E3779B97F4A7C15ull ^ seed)
    {
    }
    std::uint64_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }
    // Gives 0 to n - 1; n must be above zero, since it is the divisor.
    int below(int n) { return int(next() % std::uint64_t(n)); }
    // chance(30) is true for draws 0 to 29, so 0 never holds and 100 always does. It uses up one
    // draw either way.
    bool chance(int percent) { return below(100) < percent; }
    template <class T, size_t N> const T& pick(const std::array<T, N>& from) { return from[size_t(below(int(N)))]; }
    // A count of words, lines or findings, scaled to the texts' length.
    int scaled(int n) const { return std::max(1, n * textPercent / 100); }

    // Set before anything is generated. At 50, scaled(9) gives 4 by integer division, and
    // scaled(1) still gives 1.
    int textPercent = 100;

private:
    std::uint64_t m_state;
};

const std::array<const char*, 12> kProjects{
    "Atlas", "Borealis", "Cinder", "Dune", "Ember", "Fjord", "Glacier", "Harbor", "北極星", "Élan", "Ørsted", "Zenith"};
const std::array<const char*, 7> kAgents{"codex-cli", "claude-code", "gemini-2.5-pro", "kimi-k2", "Claude", "local-runner",
                                         "---"};
// The order matters: the report's counts are read back by index, with 0 for waiting and 1 for
// running.
const std::array<const char*, 5> kStates{"waiting", "running", "review", "done", "failed"};
const std::array<const char*, 8> kStateLabels{"Running",         "Needs app access", "Run stopped",
                                              "No recent update", "Worker finished; task open",
                                              "Waiting for dependencies", "Queued", "Done"};
const std::array<const char*, 6> kDependencyStates{"done", "review", "in_progress", "failed", "todo", "blocked"};
const std::array<const char*, 3> kGovernanceStates{"accepted", "revising", "held"};
// Runs parallel to kGovernanceStates: governance uses one index for both, so "held" goes with
// "hold".
const std::array<const char*, 3> kDecisions{"accept", "revise", "hold"};
const std::array<const char*, 4> kFindingKinds{"bug", "style", "requirement", "test"};

// Words of update texts: plain and accented Latin, CJK, Cyrillic, Arabic,
// emoji (with skin tones, joiners and flags) and letters with combining marks.
const std::array<const char*, 40> kWords{
    "Refactored", "the", "parser", "and", "added", "tests", "for", "edge", "cases", "while", "reviewing",
    "naïve", "café", "résumé", "façade", "データベース", "を更新しました", "中文测试", "한국어", "Привет", "مرحبا",
    "👍", "🚀", "👩‍💻", "👨‍👩‍👧‍👦", "🇩🇪", "🇯🇵", "✅", "👋🏽", "e\u0301te\u0301", "n\u0303o", "Z\u0351\u0353a\u0308lgo",
    "`ninja`", "\"quoted\"", "C:\\path\\to", "<tag>", "50%", "v2.3.1", "build/", "—"};
// The single space stands here three times, which gives it three chances in seven.
const std::array<const char*, 7> kGaps{" ", " ", " ", "  ", "\n", "\n\n   ", "\t \u00a0"};

QString sentence(Random& random, int words)
{
    QString out;
    // At least one word remains after scaling, so a sentence is never empty.
    words = random.scaled(words);
    for (int i = 0; i < words; ++i) {
        if (i > 0)
            out += QString::fromUtf8(random.pick(kGaps));
        out += QString::fromUtf8(random.pick(kWords));
    }
    return out;
}

QString updateText(Random& random)
{
    // Mostly a few lines; now and then a long log-like paragraph or nothing.
    const int roll = random.below(100);
    // The single roll splits into 4 percent empty, 4 percent the fixed sentence, 72 percent short
    // texts and 20 percent long ones.
    if (roll < 4)
        return QString();
    if (roll < 8)
        return QStringLiteral("No recent update reported.");
    // Short texts have 1 to 4 lines and long ones 6 to 17 before scaling. Since sentence scales
    // its words as well, textPercent acts twice: at 50, four lines of twenty words become two
    // lines of ten.
    const int lines = random.scaled(roll < 80 ? 1 + random.below(4) : 6 + random.below(12));
    QString out;
    // Leading blanks here and trailing ones below make readers of the text deal with whitespace at
    // both ends.
    if (random.chance(20))
        out += QStringLiteral("   \n");
    for (int i = 0; i < lines; ++i) {
        out += sentence(random, 4 + random.below(20));
        out += random.chance(30) ? QStringLiteral("\n\n") : QStringLiteral("\n");
    }
    if (random.chance(20))
        out += QStringLiteral("\t  \n ");
    return out;
}

QString hex(Random& random, int digits)
{
    QString out;
    // The index stays within 0 to 15, so the literal's terminating null is never picked.
    for (int i = 0; i < digits; ++i)
        out += QLatin1Char("0123456789abcdef"[random.below(16)]);
    return out;
}

QString uuid(Random& random)
{
    return hex(random, 8) + u'-' + hex(random, 4) + u'-' + hex(random, 4) + u'-' + hex(random, 4) + u'-'
        + hex(random, 12);
}

QString stamp(Random& random)
{
    // A minute within three days, 8 to 10 January. For example 4000 is day 2, hour 66 % 24 = 18
    // and minute 40, which gives 2026-01-10T18:40.
    const int minute = random.below(60 * 24 * 3);
    QString text = QStringLiteral("2026-01-%1T%2:%3:%4")
                       .arg(8 + minute / (60 * 24), 2, 10, QLatin1Char('0'))
                       .arg(minute / 60 % 24, 2, 10, QLatin1Char('0'))
                       .arg(minute % 60, 2, 10, QLatin1Char('0'))
                       .arg(random.below(60), 2, 10, QLatin1Char('0'));
    // Starting at 100000 keeps the fraction at six digits without padding.
    if (random.chance(50))
        text += u'.' + QString::number(100000 + random.below(900000));
    // One stamp in five or so carries an offset, so the texts do not sort in order of time.
    text += random.chance(80) ? QStringLiteral("Z") : QStringLiteral("+02:00");
    return text;
}

QJsonObject finding(Random& random, int n)
{
    QJsonObject f{{"id", QStringLiteral("f%1").arg(n)},
                  {"kind", random.pick(kFindingKinds)},
                  {"summary", sentence(random, 5 + random.below(12))}};
    if (random.chance(60))
        f.insert("requirement", sentence(random, 4));
    if (random.chance(50))
        f.insert("evidence", QStringLiteral("src/module_%1.cpp:%2").arg(random.below(40)).arg(random.below(900)));
    return f;
}

QJsonObject governance(Random& random)
{
    // One index drives the state, the verdict's decision and the hold reason, so that they do not
    // contradict each other.
    const int state = random.below(3);
    QJsonObject g{{"lead", "codex-lead"},
                  {"state", kGovernanceStates[size_t(state)]},
                  {"attempt", 1 + random.below(3)},
                  {"max_revisions", 3},
                  {"revisions", random.below(3)}};
    QJsonArray findings;
    // The findings are drawn before it is known whether a review holds them, so they use up draws
    // even when they are left out.
    const int count = random.scaled(1 + random.below(4));
    for (int i = 0; i < count; ++i)
        findings.append(finding(random, i));
    if (random.chance(85)) {
        g.insert("review", QJsonObject{{"id", QStringLiteral("rv-") + hex(random, 6)},
                                       {"reviewer", "codex-lead"},
                                       {"attempt", 1 + random.below(3)},
                                       {"summary", sentence(random, 8 + random.below(10))},
                                       {"findings", findings}});
        QJsonArray selected, declined;
        // Each of the review's findings lands in exactly one of the two lists, under the id it was
        // given above.
        for (int i = 0; i < count; ++i)
            (random.chance(60) ? selected : declined).append(QStringLiteral("f%1").arg(i));
        g.insert("verdict", QJsonObject{{"decision", kDecisions[size_t(state)]},
                                        {"summary", sentence(random, 6)},
                                        {"selected_finding_ids", selected},
                                        {"declined_findings", declined},
                                        {"created_at", stamp(random)}});
    }
    // At 100 percent the review's ids end at f3, so f9 here and f8 below stay apart from them.
    if (random.chance(40))
        g.insert("authorized_fixes", QJsonArray{finding(random, 9)});
    // The key can be absent, a list or an explicit null, and a decoder has to accept all three.
    if (random.chance(30))
        g.insert("unselected_findings", random.chance(50) ? QJsonValue(QJsonArray{finding(random, 8)}) : QJsonValue());
    if (state == 2 && random.chance(70))
        g.insert("hold_reason", sentence(random, 10));
    return g;
}

QJsonObject item(Random& random, int n)
{
    QJsonObject i;
    // Drawn once, so that project_id and project_name speak of the same project.
    const int project = random.below(int(kProjects.size()));
    i.insert("id", QStringLiteral("job-%1-").arg(n) + hex(random, 8));
    if (random.chance(90))
        i.insert("project_id", QStringLiteral("proj-%1").arg(project));
    i.insert("project_name", kProjects[size_t(project)]);
    if (random.chance(80))
        i.insert("run_id", QStringLiteral("run-") + hex(random, 12));
    if (random.chance(30)) {
        QJsonArray deps;
        const int count = 1 + random.below(3);
        // The + 1 keeps the divisor above zero for the first item, where n is 0.
        for (int d = 0; d < count; ++d)
            deps.append(QJsonObject{{"id", QStringLiteral("job-%1").arg(random.below(n + 1))},
                                    {"title", sentence(random, 3 + random.below(5))},
                                    {"status", random.pick(kDependencyStates)},
                                    {"available", random.chance(90)}});
        i.insert("dependencies", deps);
    }
    i.insert("title", sentence(random, 3 + random.below(8)));
    if (random.chance(90))
        i.insert("agent", random.pick(kAgents));
    i.insert("state", random.pick(kStates));
    if (random.chance(70))
        i.insert("category", random.chance(40) ? "decision" : "task");
    i.insert("state_label", random.pick(kStateLabels));
    // Four equally likely forms: 0 is false, 1 is true, 2 is null, and 3 leaves the key out.
    const int stale = random.below(4);
    if (stale < 2)
        i.insert("stale", stale == 1);
    else if (stale == 2)
        i.insert("stale", QJsonValue());
    // Decides both the mode and the chat address, so only chat items carry a chat_url.
    const bool chat = random.chance(50);
    i.insert("mode", chat ? "chat" : "batch");
    i.insert("updated_at", stamp(random));
    i.insert("latest_update", updateText(random));
    if (chat)
        i.insert("chat_url", QStringLiteral("codex://threads/") + uuid(random));
    QJsonArray outputs;
    // None to three outputs; the array is written even when it is empty.
    const int outputCount = random.below(4);
    for (int o = 0; o < outputCount; ++o) {
        QJsonObject output{{"label", QStringLiteral("report-%1.md").arg(o)}};
        if (random.chance(70))
            output.insert("asset_id", QStringLiteral("asset-") + hex(random, 10));
        outputs.append(output);
    }
    i.insert("outputs", outputs);
    if (random.chance(35))
        i.insert("approval_task_id", QStringLiteral("approval-") + hex(random, 8));
    if (random.chance(40))
        i.insert("governance", governance(random));
    return i;
}

// Every character beyond ASCII as a \u escape (two for one beyond the BMP).
// Only texts hold such characters, so the whole body can be rewritten.
QByteArray escapedNonAscii(const QByteArray& utf8)
{
    QByteArray out;
    // Only a first guess: "é" grows from two bytes to six, and append makes more room when needed.
    out.reserve(utf8.size() * 2);
    const QString text = QString::fromUtf8(utf8);
    // Six characters and the terminating null fit; append takes the six alone.
    char escape[8];
    for (const QChar c : text) {
        // ASCII passes unchanged, including the backslashes of escapes that the JSON writer has
        // already made.
        if (c.unicode() < 0x80) {
            out.append(char(c.unicode()));
            continue;
        }
        std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c.unicode()));
        out.append(escape, 6);
    }
    return out;
}

} // namespace

QByteArray generatedActivityReport(int items, unsigned seed, NonAscii nonAscii, int textPercent)
{
    Random random(seed);
    random.textPercent = textPercent;
    QJsonArray list;
    int counts[5] = {};
    for (int n = 0; n < items; ++n) {
        QJsonObject i = item(random, n);
        // Looks the state up again in the finished item, so the tally follows what was really
        // inserted.
        for (size_t s = 0; s < kStates.size(); ++s) {
            if (i.value("state").toString() == QLatin1String(kStates[s]))
                ++counts[s];
        }
        list.append(i);
    }
    // The values fixed here do not depend on the seed. The attention count is the number of
    // waiting items.
    const QJsonObject report{
        {"generated_at", "2026-01-10T12:00:00.250Z"},
        {"counts", QJsonObject{{"running", counts[1]}, {"waiting", counts[0]}, {"review", counts[2]},
                               {"done", counts[3]}, {"failed", counts[4]}}},
        {"total", items},
        {"truncated", false},
        {"attention_count", counts[0]},
        {"omitted_older_count", 0},
        {"coverage", QJsonObject{{"scope", "local"}, {"live_sessions_observed", true},
                                 {"description", "Runs of this machine"}}},
        {"items", list},
    };
    const QByteArray text = QJsonDocument(report).toJson(QJsonDocument::Compact);
    // Escaping comes after serialising, because the JSON writer would double the backslashes of
    // texts escaped beforehand.
    return nonAscii == NonAscii::escaped ? escapedNonAscii(text) : text;
}

} // namespace vantle::bench
