#include "VantleFalve/client/HtmlText.h"

#include <array>
#include <optional>

namespace vantle {

namespace {

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isWordChar(char16_t c)
{
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'_';
}

bool isSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

char16_t lower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// Whether `word` (lower case ASCII) starts at `at`, in any case.
bool startsWithWord(QStringView text, qsizetype at, QLatin1StringView word)
{
    if (at + word.size() > text.size())
        return false;
    for (qsizetype k = 0; k < word.size(); ++k) {
        if (lower(text[at + k].unicode()) != char16_t(word[k].unicode()))
            return false;
    }
    return true;
}

// `<name` followed by something other than a letter, digit or underscore.
bool opensElement(QStringView text, qsizetype at, QLatin1StringView name)
{
    if (!startsWithWord(text, at + 1, name))
        return false;
    const qsizetype after = at + 1 + name.size();
    return after >= text.size() || !isWordChar(text[after].unicode());
}

// A search that only ever moves forward: once a pattern is not found from
// some point on, it is not found from any later point either, so each
// pattern costs at most one pass over the text in all.
class ForwardSearch
{
public:
    explicit ForwardSearch(QStringView text) : m_text(text) {}

    // The end of the first `</name\s*>` at or after `from`.
    std::optional<qsizetype> closingTag(qsizetype from, QLatin1StringView name, int slot)
    {
        if (m_missing[slot])
            return std::nullopt;
        for (qsizetype i = m_text.indexOf(u"</", from); i >= 0; i = m_text.indexOf(u"</", i + 2)) {
            if (!startsWithWord(m_text, i + 2, name))
                continue;
            qsizetype j = i + 2 + name.size();
            while (j < m_text.size() && isSpace(m_text[j].unicode()))
                ++j;
            if (j < m_text.size() && m_text[j] == u'>')
                return j + 1;
        }
        m_missing[slot] = true;
        return std::nullopt;
    }

    // The end of the first `-->` at or after `from`.
    std::optional<qsizetype> commentEnd(qsizetype from)
    {
        if (m_missing[kComment])
            return std::nullopt;
        const qsizetype i = m_text.indexOf(u"-->", from);
        if (i < 0) {
            m_missing[kComment] = true;
            return std::nullopt;
        }
        return i + 3;
    }

    static constexpr int kComment = 4;

private:
    QStringView m_text;
    std::array<bool, 5> m_missing{};
};

// The character a reference names (`&amp;`, `&#39;`, `&#x2014;`) starting at
// `at` (the '&'), and where it ends; nothing for anything else.
std::optional<std::pair<char32_t, qsizetype>> reference(QStringView text, qsizetype at)
{
    const qsizetype n = text.size();
    qsizetype i = at + 1;
    char32_t code = 0;
    if (i < n && text[i] == u'#') {
        ++i;
        const bool hex = i < n && (text[i] == u'x' || text[i] == u'X');
        if (hex)
            ++i;
        const qsizetype start = i;
        const int maxDigits = hex ? 6 : 7;
        while (i < n && i - start < maxDigits) {
            const char16_t c = text[i].unicode();
            int digit;
            if (c >= u'0' && c <= u'9')
                digit = c - u'0';
            else if (hex && c >= u'a' && c <= u'f')
                digit = c - u'a' + 10;
            else if (hex && c >= u'A' && c <= u'F')
                digit = c - u'A' + 10;
            else
                break;
            code = code * (hex ? 16 : 10) + char32_t(digit);
            ++i;
        }
        if (i == start || i >= n || text[i] != u';')
            return std::nullopt;
    } else {
        // The names known are short; a longer run of letters is no reference.
        const qsizetype start = i;
        while (i < n && i - start <= 8 && isAsciiLetter(text[i].unicode()))
            ++i;
        if (i == start || i >= n || text[i] != u';')
            return std::nullopt;
        const QStringView name = text.sliced(start, i - start);
        static constexpr std::pair<const char16_t*, char32_t> named[] = {
            {u"amp", U'&'}, {u"lt", U'<'}, {u"gt", U'>'}, {u"quot", U'"'}, {u"apos", U'\''}, {u"nbsp", U' '}};
        for (const auto& [word, c] : named) {
            if (name == QStringView(word))
                code = c;
        }
    }
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    return std::pair{code, i + 1};
}

} // namespace

QString htmlText(QStringView html)
{
    static constexpr std::array<QLatin1StringView, 3> dropped = {
        QLatin1StringView("script"), QLatin1StringView("style"), QLatin1StringView("head")};
    ForwardSearch search(html);
    const qsizetype n = html.size();
    QString text;
    text.reserve(n); // the text is never longer than the page
    bool inBody = false;

    // Skips a tag starting at `i` ('<'): to just past its '>', or to the end
    // when it is never closed. A tag reads as a space between words.
    auto skipTag = [&](qsizetype i) {
        text += QLatin1Char(' ');
        const qsizetype close = html.indexOf(u'>', i + 1);
        return close < 0 ? n : close + 1;
    };

    qsizetype i = 0;
    while (i < n) {
        const char16_t c = html[i].unicode();
        if (c == u'&') {
            if (const auto ref = reference(html, i)) {
                const char32_t code = ref->first;
                if (QChar::requiresSurrogates(code)) {
                    text += QChar(QChar::highSurrogate(code));
                    text += QChar(QChar::lowSurrogate(code));
                } else {
                    text += QChar(char16_t(code));
                }
                i = ref->second;
            } else {
                text += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        if (c != u'<') {
            qsizetype j = i + 1;
            while (j < n && html[j] != u'<' && html[j] != u'&')
                ++j;
            text += html.sliced(i, j - i);
            i = j;
            continue;
        }
        if (html.sliced(i).startsWith(u"<!--")) {
            if (const auto end = search.commentEnd(i + 4)) {
                i = *end;
                continue;
            }
            i = skipTag(i);
            continue;
        }
        bool done = false;
        for (int slot = 0; slot < int(dropped.size()) && !done; ++slot) {
            if (!opensElement(html, i, dropped[slot]))
                continue;
            const qsizetype open = html.indexOf(u'>', i + 1);
            if (open < 0)
                break;
            if (const auto end = search.closingTag(open + 1, dropped[slot], slot)) {
                i = *end;
                done = true;
            }
        }
        if (done)
            continue;
        if (!inBody && opensElement(html, i, QLatin1StringView("body"))) {
            const qsizetype open = html.indexOf(u'>', i + 1);
            if (open >= 0) {
                // Only the body's text counts.
                text.clear();
                inBody = true;
                i = open + 1;
                continue;
            }
        }
        if (inBody && startsWithWord(html, i + 1, QLatin1StringView("/body"))) {
            qsizetype j = i + 6;
            while (j < n && isSpace(html[j].unicode()))
                ++j;
            if (j < n && html[j] == u'>')
                break;
        }
        i = skipTag(i);
    }
    return text.simplified();
}

} // namespace vantle
