// A 200-character answer placed at the caret of a Firefox ESR text area by
// the field anchor, which types it as keys (Firefox takes no text through
// the accessibility interface): with 20 distinct characters outside ASCII
// (typographic quotes, a dash, an ellipsis, accented letters, Greek, CJK,
// Arabic, an emoji), each on a keycode lent for it, against the same answer
// in plain ASCII, whose characters all have keys of their own. Every
// placement is read back whole; a round where one does not read back is not
// counted and runs again once the field has settled. The first placement,
// which finds out that Firefox ignores an insert, is shown on its own row.
#include "bench/BenchTable.h"
#include "bench/DesktopBench.h"
#include "palette/trip/FieldAnchor.h"
#include "platform/AtspiAccessibility.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <memory>

using namespace vantle;
using namespace vantle::bench;

namespace {

const QByteArray page = "<!DOCTYPE html><meta charset=utf-8><title>Typing page</title>"
                        "<textarea id=a autofocus rows=20 cols=80></textarea>";

std::optional<QByteArray> xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(loadScaledMs(30000)) || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput().trimmed();
}

// The answers: words with one foreign character after every few letters.
QString answer(bool foreign)
{
    const QString marks = QStringLiteral("“”—…éïöüñçßΩµ½✓日本مر😀");
    QList<QString> chars;
    for (qsizetype i = 0; i < marks.size(); ++i)
        chars.append(marks.at(i).isHighSurrogate() ? marks.mid(i++, 2) : QString(marks.at(i)));
    const QString words = QStringLiteral("the answer comes back as typed keys into the field ");
    QString out;
    qsizetype points = 0;
    for (int i = 0; points < 200; ++i) {
        if (i % 9 == 8) {
            out += foreign ? chars.at((i / 9) % chars.size()) : QStringLiteral("x");
        } else
            out += words.at(i % words.size());
        ++points;
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    ensureDesktop(argc, argv, 600);
    QGuiApplication app(argc, argv);
    const int rounds = roundsArgument(argc, argv, quickArgument(argc, argv) ? 5 : 20);
    if (wantsHeader(argc, argv))
        std::puts(Table::header().c_str());
    Table table("typing");
    const std::string caseName = "200 chars, 20 foreign, into Firefox";

    PrivateHome home;
    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("GNOME_ACCESSIBILITY"), QStringLiteral("1"));
    env.insert(QStringLiteral("MOZ_CRASHREPORTER_DISABLE"), QStringLiteral("1"));
    QTemporaryDir profile;
    QFile prefs(profile.filePath(QStringLiteral("user.js")));
    if (!prefs.open(QIODevice::WriteOnly)
        || prefs.write("user_pref(\"accessibility.force_disabled\", -1);\n"
                       "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                       "user_pref(\"browser.startup.page\", 0);\n"
                       "user_pref(\"browser.newtabpage.enabled\", false);\n"
                       "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                       "user_pref(\"network.proxy.type\", 0);\n"
                       "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                       "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                       "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                       "user_pref(\"app.update.disabledForTesting\", true);\n")
            < 0) {
        table.unmeasured(caseName, "no Firefox profile could be written");
        return table.status();
    }
    prefs.close();
    QFile html(profile.filePath(QStringLiteral("typing.html")));
    if (!html.open(QIODevice::WriteOnly) || html.write(page) < 0) {
        table.unmeasured(caseName, "no page could be written");
        return table.status();
    }
    html.close();
    Child firefox;
    if (!firefox.start(QStringLiteral("firefox-esr"),
                       {QStringLiteral("--no-remote"), QStringLiteral("--new-instance"), QStringLiteral("--profile"),
                        profile.path(), QUrl::fromLocalFile(html.fileName()).toString()},
                       env)) {
        table.unmeasured(caseName, "Firefox ESR did not start");
        return table.status();
    }
    const QByteArray window = xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                       QStringLiteral("--name"), QStringLiteral("Typing page")})
                                  .value_or(QByteArray())
                                  .split('\n')
                                  .value(0);
    // The accessibility layer, as a palette just started has it (it has not
    // yet found out that Firefox ignores an insert).
    auto layer = std::make_unique<AtspiAccessibility>(Clock::system());
    layer->requestTrust();
    std::optional<AxApplication> browser;
    const auto field = [&] { return browser ? FieldAnchor::focused(*layer, *browser) : std::nullopt; };
    const auto fieldReady = [&] {
        xdotool({QStringLiteral("windowfocus"), QString::fromLatin1(window)});
        browser = layer->frontmostApplication();
        const auto anchor = field();
        return anchor && layer->role(anchor->field()) == AxRole::textArea;
    };
    const bool ready = !window.isEmpty() && waitUntil(fieldReady, 60000);
    if (!ready) {
        table.unmeasured(caseName, "the page's text area was not found");
        return table.status();
    }

    // Why the last placement failed.
    std::string why;
    const auto place = [&](const QString& text) {
        const auto anchor = field();
        if (!anchor) {
            why = "the text area was not focused";
            return -1.0;
        }
        FieldAnchor::Placement placed = FieldAnchor::Placement::unavailable;
        const double ms = timeMs([&] { placed = anchor->insert(text); });
        if (placed == FieldAnchor::Placement::inserted)
            return ms;
        why = placed == FieldAnchor::Placement::unavailable ? "an answer was not written (a precondition failed)"
                                                            : "an answer did not read back exactly";
        why += " after " + std::to_string(qRound(ms)) + " ms";
        std::fprintf(stderr, "typing: %s\n", why.c_str());
        // Keys may still be on their way into the page: the next placement
        // starts once the field has stopped changing.
        std::optional<QString> last;
        waitUntil(
            [&] {
                std::optional<QString> text;
                if (const auto now = field()) {
                    const auto value = layer->value(now->field());
                    text = value ? value->toString() : QString();
                }
                const bool settled = text && last && *text == *last;
                last = text;
                pause(100);
                return settled;
            },
            5000);
        return -1.0;
    };
    // The first placement finds out that Firefox ignores an insert; a later
    // one knows. One that fails (it may reach its budget on a loaded
    // machine) is tried again through a new layer, which has to find out
    // again.
    double first = place(answer(true));
    for (int attempt = 1; attempt < 3 && first < 0; ++attempt) {
        layer = std::make_unique<AtspiAccessibility>(Clock::system());
        layer->requestTrust();
        if (waitUntil(fieldReady, 10000))
            first = place(answer(true));
    }
    if (first < 0)
        table.unmeasured("first answer into Firefox", why);
    else {
        char firstNote[96];
        std::snprintf(firstNote, sizeof firstNote, "%.0f ms (finds out Firefox ignores an insert)", first);
        table.note("first answer into Firefox", firstNote);
    }

    const Pair pair = interleave(rounds, [&] { return place(answer(false)); }, [&] { return place(answer(true)); });
    if (!pair.complete())
        table.unmeasured(caseName, why + " (" + std::to_string(pair.failedRounds) + " rounds failed)");
    else
        table.add(caseName, "ms", "same answer in ASCII", pair);
    return table.status();
}
