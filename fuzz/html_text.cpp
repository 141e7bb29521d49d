// Error pages (text/html) turned into an error line. htmlText must take time
// in proportion to the page's length whatever the markup: the input repeated
// to a large page (256 KiB in the replay; 16 KiB under the sanitizers, which
// slow everything tenfold) is converted within 10 ms of processor time (or,
// on a slower machine, 100 times the cost of collapsing its white space), a
// bound that a single pass meets with room to spare and a pass per open tag
// misses by far. The text is
// collapsed white space, never longer than the page, plain text comes back as
// it was, and wherever tags do not nest inside tags, the result agrees with a
// reading by regular expressions of the same rules (comments and script,
// style and head elements dropped, the body's text alone, references decoded).

#include "FuzzCheck.h"

#include "VantleFalve/client/HtmlText.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <ctime>
#include <limits>

using namespace vantle;

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTLE_FUZZ_SANITIZED 1
#endif
#endif
#ifdef VANTLE_FUZZ_SANITIZED
constexpr qsizetype kLargePage = 16 * 1024;
#else
constexpr qsizetype kLargePage = 256 * 1024;
#endif
constexpr qint64 kBoundNs = 10'000'000; // 10 ms

// The processor time of this thread: what the conversion costs, not how
// busy the machine is.
qint64 threadNanoseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

constexpr QChar kDroppedMark(0xFFFF); // a noncharacter; pages holding it are not compared

QString byRegularExpressions(QString html)
{
    using RE = QRegularExpression;
    static const RE dropped(QStringLiteral("<!--.*?-->|<(script|style|head)\\b[^>]*>.*?</\\1\\s*>"),
                            RE::CaseInsensitiveOption | RE::DotMatchesEverythingOption);
    static const RE body(QStringLiteral("<body\\b[^>]*>(.*?)(</body\\s*>|$)"),
                         RE::CaseInsensitiveOption | RE::DotMatchesEverythingOption);
    static const RE tag(QStringLiteral("<[^>]*>?"));
    static const RE reference(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]+);"));
    // A dropped part leaves a mark that no reference reads across, as in a
    // browser: "&<!-- -->lt;" is the text "&lt;", not "<".
    html.replace(dropped, QString(kDroppedMark));
    if (const auto match = body.match(html); match.hasMatch())
        html = match.captured(1);
    html.replace(tag, QStringLiteral(" "));
    QString text;
    qsizetype last = 0;
    for (auto it = reference.globalMatch(html); it.hasNext();) {
        const auto match = it.next();
        text += QStringView(html).mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        const QString name = match.captured(1);
        char32_t code = 0;
        if (name.startsWith(QStringLiteral("#x"), Qt::CaseInsensitive))
            code = name.mid(2).toUInt(nullptr, 16);
        else if (name.startsWith(QLatin1Char('#')))
            code = name.mid(1).toUInt();
        else {
            static const QHash<QString, char32_t> named{{QStringLiteral("amp"), U'&'},  {QStringLiteral("lt"), U'<'},
                                                        {QStringLiteral("gt"), U'>'},   {QStringLiteral("quot"), U'"'},
                                                        {QStringLiteral("apos"), U'\''}, {QStringLiteral("nbsp"), U' '}};
            code = named.value(name, 0);
        }
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            text += match.captured(0);
        else
            text += QString::fromUcs4(&code, 1);
    }
    text += QStringView(html).mid(last);
    text.remove(kDroppedMark);
    return text.simplified();
}

// Every '<' is followed by its '>' (or the end) before the next '<'.
bool tagsDoNotNest(const QString& html)
{
    bool open = false;
    for (QChar c : html) {
        if (c == u'<') {
            if (open)
                return false;
            open = true;
        } else if (c == u'>') {
            open = false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString html = QString::fromUtf8(fuzz::bytes(data, size));
    const QString text = htmlText(html);
    FUZZ_CHECK(text == text.simplified(), fuzz::show(html.toUtf8()));
    FUZZ_CHECK(text.size() <= html.size(), fuzz::show(html.toUtf8()));
    if (!html.contains(u'<') && !html.contains(u'&'))
        FUZZ_CHECK(text == html.simplified(), fuzz::show(html.toUtf8()));
    if (tagsDoNotNest(html) && html.size() <= 4096 && !html.contains(kDroppedMark)) {
        const QString expected = byRegularExpressions(html);
        FUZZ_CHECK(text == expected, fuzz::show(html.toUtf8()) + QLatin1String("\n  gives  ") + text
                                         + QLatin1String("\n  expected ") + expected);
    }

    if (html.isEmpty())
        return 0;
    QString page;
    page.reserve(kLargePage + html.size());
    while (page.size() < kLargePage)
        page += html;
    // The bound: 10 ms, or on a slower (or busier) machine 100 times what one
    // plain pass over the same page (white space collapsed) costs there.
    auto cheapest = [](const auto& work) {
        qint64 best = std::numeric_limits<qint64>::max();
        for (int round = 0; round < 3; ++round) {
            const qint64 start = threadNanoseconds();
            work();
            best = std::min(best, threadNanoseconds() - start);
        }
        return best;
    };
    const qint64 took = cheapest([&] { FUZZ_CHECK(htmlText(page).size() <= page.size(), fuzz::show(html.toUtf8())); });
    if (took <= kBoundNs)
        return 0;
    const qint64 baseline = cheapest([&] { FUZZ_CHECK(page.simplified().size() <= page.size(), QString()); });
    const qint64 bound = std::max(kBoundNs, 100 * baseline);
    FUZZ_CHECK(took <= bound, QStringLiteral("%1 characters took %2 ms (bound %3 ms); the page repeats ")
                                  .arg(page.size())
                                  .arg(double(took) / 1e6)
                                  .arg(double(bound) / 1e6)
                                  + fuzz::show(html.toUtf8()));
    return 0;
}
