// The decision rules without any GUI: the decision state, the request
// triples' edge cases, earlier requests, the full-request line rules, the
// header's meta line, the chips' flow layout and the chips' own rules.
#include "VantleFalve/decisions/DecisionView.h"
#include "VantleFalve/decisions/DecisionViewModel.h"
#include "VantleFalve/decisions/EvidenceChips.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace vantle;

namespace {

// Reads the zone from the text, so a trailing Z gives a UTC time and the results do not depend on
// the machine's time zone.
QDateTime at(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
}

// Carries no presentation, so approval is judged by the detail text "Ship it"; tests that need
// on-approve lines add a presentation themselves.
ApprovalCard card(QString id, std::optional<QString> createdAt, std::optional<QString> updatedAt,
                  qint64 attempts = 0)
{
    ApprovalCard c;
    c.id = std::move(id);
    c.title = QStringLiteral("Title");
    c.lane = QStringLiteral("ops");
    c.detail = QStringLiteral("Ship it");
    c.createdAt = std::move(createdAt);
    c.updatedAt = std::move(updatedAt);
    c.attempts = attempts;
    return c;
}

} // namespace

TEST(DecisionViewModelTest, StartsLoadingWithEverythingClear)
{
    DecisionViewModel m;
    EXPECT_TRUE(std::holds_alternative<DecisionViewModel::Loading>(m.phase()));
    EXPECT_EQ(m.note(), QString());
    EXPECT_FALSE(m.confirmation());
    EXPECT_FALSE(m.actionError());
    EXPECT_EQ(m.otherWaitingCount(), 0);
    EXPECT_FALSE(m.isSubmitting() || m.detailsExpanded() || m.detailsReviewed() || m.sendingBack());
    EXPECT_FALSE(m.hasTypedNote());
}

// White space here goes beyond ASCII: a no-break space, the line and paragraph separators, the
// next-line character and the ideographic space also count as nothing typed. A single visible
// character such as a full stop is enough.
TEST(DecisionViewModelTest, TypedNoteIgnoresWhiteSpaceAndLineBreaks)
{
    DecisionViewModel m;
    const struct {
        QString note;
        bool typed;
    } cases[] = {
        {QStringLiteral(" \t\n\r\v\f"), false},
        {QStringLiteral("\u00A0\u2028\u2029\u0085\u3000"), false},
        {QStringLiteral(" \n x \t"), true},
        {QStringLiteral("."), true},
    };
    for (const auto& c : cases) {
        m.setNote(c.note);
        EXPECT_EQ(m.hasTypedNote(), c.typed) << c.note.toStdString();
    }
}

TEST(DecisionViewModelTest, AFreshCardResetsThePerRequestState)
{
    // Each field is first moved away from its starting value; otherwise a reset that forgot one of
    // them would pass unnoticed.
    DecisionViewModel m;
    m.setNote(QStringLiteral("fix the intro"));
    m.setConfirmation(QStringLiteral("Approved."));
    m.setActionError(QStringLiteral("boom"));
    m.setDetailsExpanded(true);
    m.setDetailsReviewed(true);
    m.setSendingBack(true);
    m.setSubmitting(true);
    m.setOtherWaitingCount(3);
    // Attached after the setters, so it counts only what showing the card emits: one phase change
    // for the whole reset.
    QSignalSpy phase(&m, &DecisionViewModel::phaseChanged);

    m.showCardFresh(card(QStringLiteral("t2"), {}, QStringLiteral("x")));
    ASSERT_NE(m.shownCard(), nullptr);
    EXPECT_EQ(m.shownCard()->id, QStringLiteral("t2"));
    EXPECT_EQ(phase.count(), 1);
    EXPECT_TRUE(m.note().isEmpty());
    EXPECT_FALSE(m.confirmation() || m.actionError());
    EXPECT_FALSE(m.detailsExpanded() || m.detailsReviewed() || m.sendingBack() || m.isSubmitting());
    // The waiting count is cleared too, so a caller has to set it after showing the card; a count
    // set before is lost.
    EXPECT_EQ(m.otherWaitingCount(), 0);
}

TEST(DecisionRulesTest, RequestTripleEdges)
{
    using Request = DecisionNavigation::ApprovalRequest;
    // The stamp is used as received, even a lone space; attempts go up by one.
    const ApprovalCard space = card(QStringLiteral("a"), {}, QStringLiteral(" "), 0);
    // The result is an optional, and an empty one equals no Request, so this also checks that a
    // request was made at all.
    EXPECT_EQ(DecisionNavigation::approvalRequest(space), (Request{"a", 1, " "}));
    EXPECT_EQ(DecisionNavigation::dismissRequest(space), (Request{"a", 1, " "}));
    const ApprovalCard fourth = card(QStringLiteral("b"), {}, QStringLiteral("s"), 4);
    EXPECT_EQ(DecisionNavigation::approvalRequest(fourth)->expectedAttempt, 5);

    // Nothing but blank on-approve lines and a line feed: no approval, but a dismissal.
    ApprovalCard blank = card(QStringLiteral("c"), {}, QStringLiteral("s"));
    // The detail is still "Ship it", yet there is no approval: once a presentation is set, its
    // on-approve lines and request text decide. Dismissing needs neither of them.
    blank.presentation = ApprovalPresentation{{}, {QStringLiteral(""), QStringLiteral(" \t")}, {}, false,
                                              QStringLiteral("\n")};
    EXPECT_FALSE(DecisionNavigation::approvalRequest(blank));
    EXPECT_TRUE(DecisionNavigation::dismissRequest(blank));
    // One visible on-approve line is enough without any request text.
    blank.presentation->onApprove = {QStringLiteral("Publish")};
    EXPECT_TRUE(DecisionNavigation::approvalRequest(blank));
}

TEST(DecisionRulesTest, EarlierRequestsAreOlderThanSevenDaysByCreation)
{
    // Seven days before this moment is 2025-01-01T00:00:00Z. A request created exactly then is not
    // yet earlier; one created a second before is.
    const QDateTime now = at("2025-01-08T00:00:00Z");
    const QString stamp = QStringLiteral("2025-01-07T00:00:00Z");
    // The row with an offset is 2024-12-31T23:59:59 in UTC, one second past the limit. A creation
    // time that is not strict ISO with a zone never makes a request earlier, however old it looks.
    // The update time must be present and not empty, but its age plays no part.
    const struct {
        const char* name;
        std::optional<QString> createdAt;
        std::optional<QString> updatedAt;
        bool earlier;
    } cases[] = {
        {"exactly seven days", QStringLiteral("2025-01-01T00:00:00Z"), stamp, false},
        {"one second more", QStringLiteral("2024-12-31T23:59:59Z"), stamp, true},
        {"with a fraction", QStringLiteral("2024-12-31T23:59:59.500Z"), stamp, true},
        {"with an offset", QStringLiteral("2025-01-01T00:59:59+01:00"), stamp, true},
        {"a space for the T", QStringLiteral("2024-12-01 00:00:00Z"), stamp, false},
        {"no zone", QStringLiteral("2024-12-01T00:00:00"), stamp, false},
        {"in words", QStringLiteral("last month"), stamp, false},
        {"no creation time", std::nullopt, stamp, false},
        {"no update time", QStringLiteral("2024-12-01T00:00:00Z"), std::nullopt, false},
        {"empty update time", QStringLiteral("2024-12-01T00:00:00Z"), QString(""), false},
        {"only the update time is old", QStringLiteral("2025-01-07T00:00:00Z"),
         QStringLiteral("2020-01-01T00:00:00Z"), false},
    };
    for (const auto& c : cases) {
        const QList<ApprovalCard> result =
            DecisionNavigation::earlierRequests({card(QStringLiteral("x"), c.createdAt, c.updatedAt)}, now);
        EXPECT_EQ(result.size(), c.earlier ? 1 : 0) << c.name;
    }
}

TEST(DecisionRulesTest, EarlierRequestsKeepInputOrderUpToTheLimit)
{
    const QDateTime now = at("2025-06-01T00:00:00Z");
    QList<ApprovalCard> cards;
    // Five recent cards are mixed in, after ids 0, 50, 100, 150 and 200. Four of them lie among
    // the first 200 old ones, so they would break the numbering below if they were let through or
    // counted against the limit.
    for (int i = 0; i < 250; ++i) {
        cards << card(QString::number(i), QStringLiteral("2025-01-01T00:00:00Z"), QStringLiteral("s"));
        if (i % 50 == 0)
            cards << card(QStringLiteral("new"), QStringLiteral("2025-05-31T00:00:00Z"), QStringLiteral("s"));
    }
    const QList<ApprovalCard> first = DecisionNavigation::earlierRequests(cards, now);
    // 200 is the limit when none is given; the remaining 50 old cards are left out.
    ASSERT_EQ(first.size(), 200);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(first[i].id, QString::number(i));
    // Zero and negative limits give an empty list, and a limit above the number of matches gives
    // all 250 of them.
    EXPECT_TRUE(DecisionNavigation::earlierRequests(cards, now, 0).isEmpty());
    EXPECT_TRUE(DecisionNavigation::earlierRequests(cards, now, -1).isEmpty());
    EXPECT_EQ(DecisionNavigation::earlierRequests(cards, now, 1000).size(), 250);
}

TEST(DecisionRulesTest, FullRequestLines)
{
    using Line = DecisionBody::DetailLine;
    using K = Line::Kind;
    // A list item needs a number with a full stop, or a hyphen, then white space and some text;
    // without one of these the line is a paragraph, as with "1.Check" or "- ". Spaces around the
    // text are dropped, Unicode ones included, but a carriage return is kept as content. A text
    // ending in a line feed has a last blank line, while an empty text has no lines at all.
    const struct {
        QString text;
        QList<Line> lines;
    } cases[] = {
        {QString(), {}},
        {QStringLiteral("1. Check timing"), {{K::ListItem, "Check timing"}}},
        {QStringLiteral("1.Check"), {{K::Paragraph, "1.Check"}}},
        {QStringLiteral("1."), {{K::Paragraph, "1."}}},
        {QStringLiteral("12.   Word"), {{K::ListItem, "Word"}}},
        {QStringLiteral("  - item"), {{K::ListItem, "item"}}},
        {QStringLiteral("- "), {{K::Paragraph, "-"}}},
        {QStringLiteral("-item"), {{K::Paragraph, "-item"}}},
        {QStringLiteral(" \t "), {{K::Blank, {}}}},
        {QStringLiteral("\r"), {{K::Paragraph, "\r"}}},
        {QStringLiteral("\u00A0Text\u2003"), {{K::Paragraph, "Text"}}},
        {QStringLiteral("Intro\n\n2. Second\n- third"),
         {{K::Paragraph, "Intro"}, {K::Blank, {}}, {K::ListItem, "Second"}, {K::ListItem, "third"}}},
        {QStringLiteral("end\n"), {{K::Paragraph, "end"}, {K::Blank, {}}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecisionBody::parse(c.text), c.lines) << c.text.toStdString();
}

TEST(DecisionRulesTest, MetaLineAgesAndAgents)
{
    const QDateTime now = at("2025-03-10T12:00:00Z");
    // A negative number of seconds gives a time in the future, which the table uses for a creation
    // time ahead of the clock.
    const auto ago = [&](qint64 seconds) { return now.addSecs(-seconds).toString(Qt::ISODate); };
    // Ages are cut off and not rounded: 3599 seconds are 59 minutes and 86399 seconds are 23
    // hours. Each unit starts exactly at its boundary, so 604800 seconds read as one week. A time
    // in the future reads as "just now".
    const struct {
        qint64 seconds;
        const char* age;
    } ages[] = {
        {59, "just now"}, {60, "1 m ago"}, {3599, "59 m ago"}, {3600, "1 h ago"}, {86399, "23 h ago"},
        {86400, "1 d ago"}, {604799, "6 d ago"}, {604800, "1 w ago"}, {-3600, "just now"},
    };
    for (const auto& a : ages) {
        ApprovalCard c = card(QStringLiteral("t"), ago(a.seconds), {});
        EXPECT_EQ(DecisionHeader::metaLine(c, std::nullopt, now), QStringLiteral("ops \u00B7 ") + a.age) << a.seconds;
    }
    // Just under a minute with a fraction still counts as under a minute.
    EXPECT_EQ(DecisionHeader::metaLine(card("t", QStringLiteral("2025-03-10T11:59:00.500Z"), {}), std::nullopt, now),
              QStringLiteral("ops \u00B7 just now"));

    // Known agents get their display name whatever the case and whatever follows the hyphen, so
    // "codex-2" becomes Codex; other names are shown as they are, and an empty one drops the part.
    // A label replaces the lane even when it is empty, which leaves the line starting with the
    // separator.
    const struct {
        std::optional<QString> createdBy;
        std::optional<QString> label;
        const char* line;
    } agents[] = {
        {QStringLiteral("claude-code"), std::nullopt, "ops \u00B7 from Claude"},
        {QStringLiteral("Claude"), std::nullopt, "ops \u00B7 from Claude"},
        {QStringLiteral("codex-2"), std::nullopt, "ops \u00B7 from Codex"},
        {QStringLiteral("GEMINI"), std::nullopt, "ops \u00B7 from Gemini"},
        {QStringLiteral("kimi-k2-x"), std::nullopt, "ops \u00B7 from Kimi"},
        {QStringLiteral("my-agent"), std::nullopt, "ops \u00B7 from my-agent"},
        {QStringLiteral("-"), std::nullopt, "ops \u00B7 from -"},
        {QString(""), std::nullopt, "ops"},
        {std::nullopt, QStringLiteral("Launch site"), "Launch site"},
        {QStringLiteral("codex"), QString(""), " \u00B7 from Codex"},
    };
    for (const auto& a : agents) {
        // A creation time that cannot be read leaves the age out, so the expected lines hold only
        // the lane or label and the agent.
        ApprovalCard c = card(QStringLiteral("t"), QStringLiteral("not a time"), {});
        c.createdBy = a.createdBy;
        EXPECT_EQ(DecisionHeader::metaLine(c, a.label, now), QString::fromUtf8(a.line));
    }
}

TEST(FlowLayoutTest, PlacementTable)
{
    using Sizes = QList<QSizeF>;
    // With the spacing of 6 used below, widths 40 and 54 need 40 + 6 + 54 = 100 and just fit,
    // while 40 and 55 need 101 and wrap. The next row starts at the tallest item of the row plus
    // 6: heights 10, 24, 10 put the third item at y = 30 and make the whole 40 high.
    const struct {
        const char* name;
        Sizes sizes;
        // A given width is also the width of the result, even when an item is wider. Without one
        // everything stays in a single row and the spacing after the last item counts: 10 + 6 + 20
        // + 6 = 42.
        std::optional<qreal> width;
        QList<QPointF> positions;
        QSizeF size;
    } cases[] = {
        {"nothing, with a width", {}, 100.0, {}, {100, 0}},
        {"nothing, no width", {}, std::nullopt, {}, {0, 0}},
        {"no width: one row, trailing spacing counted", {{10, 5}, {20, 8}}, std::nullopt, {{0, 0}, {16, 0}}, {42, 8}},
        {"ends exactly at the width", {{40, 10}, {54, 10}}, 100.0, {{0, 0}, {46, 0}}, {100, 10}},
        {"one point beyond wraps", {{40, 10}, {55, 12}}, 100.0, {{0, 0}, {0, 16}}, {100, 28}},
        {"too wide for any row", {{150, 10}, {10, 10}}, 100.0, {{0, 0}, {0, 16}}, {100, 26}},
        {"width 0: one per row", {{10, 10}, {10, 20}, {10, 5}}, 0.0, {{0, 0}, {0, 16}, {0, 42}}, {0, 47}},
        {"tallest sets the row", {{30, 10}, {30, 24}, {30, 10}}, 70.0, {{0, 0}, {36, 0}, {0, 30}}, {70, 40}},
    };
    for (const auto& c : cases) {
        const FlowPlacement p = flow(c.sizes, c.width, 6);
        EXPECT_EQ(p.positions, c.positions) << c.name;
        EXPECT_EQ(p.size, c.size) << c.name;
    }
}

TEST(EvidenceRulesTest, LabelsSymbolsAndLinks)
{
    const auto item = [](QString kind, QString uri = {}, std::optional<QString> label = std::nullopt) {
        return EvidenceItem{QStringLiteral("e"), std::move(kind), std::move(uri), std::move(label)};
    };
    EXPECT_EQ(EvidenceChip::displayLabel(item("file", {}, QStringLiteral("  Final cut \n"))), "Final cut");
    // A label of nothing but spaces counts as missing, so the kind is shown instead with each word
    // capitalised.
    EXPECT_EQ(EvidenceChip::displayLabel(item("image", {}, QStringLiteral("   "))), "Image");
    EXPECT_EQ(EvidenceChip::displayLabel(item("SCREEN recording")), "Screen Recording");
    EXPECT_EQ(EvidenceChip::displayLabel(item("")), "");

    // Kinds are matched exactly: "Link" with a capital gets the paperclip used for unknown kinds,
    // just as it does not open as a link below.
    const struct {
        const char* kind;
        const char* symbol;
    } symbols[] = {{"link", "link"},   {"file", "doc"},         {"image", "photo"}, {"video", "film"},
                   {"audio", "waveform"}, {"text", "text.quote"}, {"Link", "paperclip"}, {"", "paperclip"}};
    for (const auto& s : symbols)
        EXPECT_EQ(EvidenceChip::symbolName(QString::fromLatin1(s.kind)), s.symbol) << s.kind;

    // Only http and https addresses with a host open. The scheme may be in capitals, unlike the
    // kind, which has to be "link" exactly.
    const struct {
        const char* kind;
        const char* uri;
        bool opens;
    } links[] = {
        {"link", "https://example.com/guide", true},
        {"link", "HTTPS://Example.com/Guide", true},
        {"link", "http://127.0.0.1:8080/x?y=1#z", true},
        {"link", "ftp://example.com/file", false},
        {"link", "example.com/guide", false},
        {"link", "https:guide", false},            // no host
        {"link", "https:///guide", false},         // empty host
        {"link", "https://exa mple.com/", false},  // not a strict URL
        {"link", "javascript:alert(1)", false},
        {"link", "", false},
        {"Link", "https://example.com/", false},   // not a link kind
    };
    for (const auto& l : links) {
        const EvidenceItem e = item(QString::fromLatin1(l.kind), QString::fromLatin1(l.uri));
        EXPECT_EQ(EvidenceChip::linkUrl(e).has_value(), l.opens) << l.uri;
    }
    // A link's tooltip names where it goes; other kinds name the approvals preview.
    EXPECT_EQ(EvidenceChip::toolTipText(item("link", "https://example.com/guide")),
              "Open https://example.com/guide in your browser");
    // A link that does not open shows the reason in place of its address.
    EXPECT_EQ(EvidenceChip::toolTipText(item("link", "ftp://x")), EvidenceChip::linkOnlyMessage);
    // The address has over 5000 characters; the tooltip keeps its beginning and is cut to fewer
    // than 200, so the host can still be read.
    const QString longTip = EvidenceChip::toolTipText(item("link", "https://example.com/" + QString(5000, 'a')));
    EXPECT_TRUE(longTip.startsWith("Open https://example.com/aaa"));
    EXPECT_LT(longTip.size(), 200);
    EXPECT_EQ(EvidenceChip::toolTipText(item("file", "/tmp/x")),
              "Open evidence in the authenticated Approvals preview");
}
