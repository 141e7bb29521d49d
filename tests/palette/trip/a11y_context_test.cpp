// Context gathered around a captured field, on the in-memory element tree.
#include "palette/trip/ContextSource.h"
#include "platform/testing/MemoryAccessibility.h"
#include "platform/Clock.h"

#include <QUrl>
#include <gtest/gtest.h>

using namespace vantle;
using Node = MemoryAccessibility::Node;
using NodeId = MemoryAccessibility::NodeId;

namespace {

// Builds one focused field in an in-memory tree, then collects its context as a map. A test calls
// nativeWindow or webWindow first, adds further nodes using the ids stored here, and calls gather
// last. The clock is declared before ax because ax is constructed from it. Ids stay at -1 until a
// builder sets them, and page stays at -1 after nativeWindow.
struct Scene {
    ManualClock clock;
    MemoryAccessibility ax{clock};
    AxApplication app{4242, QStringLiteral("Editor"), QStringLiteral("org.example.Editor"), QStringLiteral("Editor")};
    NodeId appNode = -1;
    NodeId window = -1;
    NodeId page = -1;
    NodeId field = -1;

    // Process id 1 differs from 4242 and 5000, the ids the builders use, so the application being
    // captured is not taken for the test's own process.
    Scene() { ax.setOwnProcessId(1); }

    // A window holding the field directly.
    void nativeWindow(Node fieldNode, QVariant document = {})
    {
        // Registers app as it stands now, so a test that wants another name or id has to change
        // app before calling this builder.
        appNode = ax.addApplication(app);
        window = ax.addChild(appNode, MemoryAccessibility::ofRole(AxRole::window));
        ax.node(window).title = QStringLiteral("Report.txt");
        ax.node(window).document = std::move(document);
        field = ax.addChild(window, std::move(fieldNode));
        focus();
    }
    // A browser window with a page; the field sits `depth` levels below it.
    void webWindow(Node fieldNode, int depth = 2, QVariant address = QStringLiteral("https://chat.example.com/c/7"))
    {
        // Replaces app before it is registered, because focus and gather use the same member
        // later. Changes a test made to app beforehand are lost.
        app = {5000, QStringLiteral("Browser"), QStringLiteral("firefox"), QStringLiteral("firefox")};
        appNode = ax.addApplication(app);
        window = ax.addChild(appNode, MemoryAccessibility::ofRole(AxRole::window));
        ax.node(window).title = QStringLiteral("Chat");
        page = ax.addChild(window, MemoryAccessibility::ofRole(AxRole::webArea));
        ax.node(page).url = std::move(address);
        NodeId parent = page;
        // Adds depth - 1 plain containers between page and field. With the default of 2 the loop
        // runs once, giving page, container, field; with 1 the field is a direct child of the
        // page.
        for (int level = 1; level < depth; ++level)
            parent = ax.addChild(parent, MemoryAccessibility::ofRole(AxRole::other));
        field = ax.addChild(parent, std::move(fieldNode));
        focus();
    }
    // Appends after the parent's existing children, so the order of calls in a test is the sibling
    // order that the page walk meets. The returned id lets a test change the node afterwards, for
    // example to hide it.
    NodeId staticText(NodeId parent, const QString& text)
    {
        Node n = MemoryAccessibility::ofRole(AxRole::staticText);
        n.value = text;
        return ax.addChild(parent, n);
    }
    NodeId link(NodeId parent, const QString& address)
    {
        Node n = MemoryAccessibility::ofRole(AxRole::link);
        n.url = QUrl(address);
        return ax.addChild(parent, n);
    }
    // Runs at the end of both builders, since it needs the ids of the application, window and
    // field. It sets the focused element, focused window and frontmost application together, so
    // that they agree when the field is captured.
    void focus()
    {
        ax.setFocus(appNode, field);
        ax.setFocusedWindow(appNode, window);
        ax.setFrontmost(app);
    }
    // Captures the focused field and reads its context in one go. EXPECT_TRUE is used because
    // GoogleTest's ASSERT macros cannot be used in a function that returns a value. A failed
    // capture gives an empty map, so checks for absent keys would still hold, but the test is
    // already marked as failed.
    QVariantMap gather()
    {
        const auto anchor = FieldAnchor::capture(ax, app);
        EXPECT_TRUE(anchor.has_value());
        return anchor ? anchor->contextSource() : QVariantMap{};
    }
};

} // namespace

TEST(ContextSource, NativeEditorWithALocalDocument)
{
    Scene s;
    // The range starts at 0 and spans 4 characters, which selects "line" out of "line one".
    s.nativeWindow(MemoryAccessibility::textArea(QStringLiteral("line one\nline two"), AxTextRange{0, 4}),
                   QUrl::fromLocalFile(QStringLiteral("/home/u/Report.txt")));
    const QVariantMap c = s.gather();
    EXPECT_EQ(c.value(QStringLiteral("app")), QStringLiteral("Editor"));
    EXPECT_EQ(c.value(QStringLiteral("selection")), QStringLiteral("line"));
    EXPECT_EQ(c.value(QStringLiteral("title")), QStringLiteral("Report.txt"));
    // A local file is reported as a plain path under "document", without the file scheme, and
    // leaves "web" unset.
    EXPECT_EQ(c.value(QStringLiteral("document")), QStringLiteral("/home/u/Report.txt"));
    EXPECT_EQ(c.value(QStringLiteral("body")), QStringLiteral("line one\nline two"));
    EXPECT_EQ(c.value(QStringLiteral("truncated")), false);
    EXPECT_FALSE(c.contains(QStringLiteral("web")));
    EXPECT_FALSE(c.contains(QStringLiteral("links")));
}

TEST(ContextSource, PasswordFieldGivesNothingAtAll)
{
    Scene s;
    Node secret = MemoryAccessibility::textField(QStringLiteral("hunter2"));
    // The subrole alone marks the password field; its role is still that of an ordinary text
    // field.
    secret.subrole = AxSubrole::secureTextField;
    s.nativeWindow(MemoryAccessibility::textArea(QStringLiteral("x")));
    const auto anchor = FieldAnchor::capture(s.ax, s.app);
    ASSERT_TRUE(anchor.has_value());
    // Focus was captured in an ordinary field that turned into a password field.
    s.ax.node(s.field) = secret;
    // The anchor reads the element again at this point instead of relying on what it saw at
    // capture. The whole map is empty, so even the application name and window title are withheld.
    EXPECT_TRUE(anchor->contextSource().isEmpty());
}

TEST(ContextSource, UnnamedApplicationWithoutSelection)
{
    Scene s;
    // Has to come before nativeWindow, which registers the application with the name it has at
    // that moment.
    s.app.name.clear();
    s.nativeWindow(MemoryAccessibility::textField(QStringLiteral("one line")));
    const QVariantMap c = s.gather();
    EXPECT_EQ(c.value(QStringLiteral("app")), context_source::unnamedApplication());
    EXPECT_EQ(c.value(QStringLiteral("selection")), QString());
    // A one-line field gives no body.
    EXPECT_FALSE(c.contains(QStringLiteral("body")));
    // The flag describes the body, so it is left out along with it.
    EXPECT_FALSE(c.contains(QStringLiteral("truncated")));
}

TEST(ContextSource, DocumentAddressesByScheme)
{
    struct Case {
        QVariant document;
        const char* key;    // key that must be present, or nullptr
    };
    // An http address gives neither key, https gives "web" and a file URL gives "document". The
    // rows also mix strings and QUrl values, since the attribute can arrive as either.
    const std::vector<Case> cases = {
        {QStringLiteral("http://example.com/doc"), nullptr},
        {QStringLiteral("https://example.com/doc"), "web"},
        {QUrl(QStringLiteral("file:///tmp/a%20b.txt")), "document"},
    };
    for (const Case& c : cases) {
        Scene s;
        s.nativeWindow(MemoryAccessibility::textField(), c.document);
        const QVariantMap m = s.gather();
        // A null key makes both expectations false, so the http row checks that neither entry
        // appears.
        EXPECT_EQ(m.contains(QStringLiteral("web")), c.key && QByteArray(c.key) == "web") << c.document.toString().toStdString();
        EXPECT_EQ(m.contains(QStringLiteral("document")), c.key && QByteArray(c.key) == "document");
    }
    Scene s;
    s.nativeWindow(MemoryAccessibility::textField(), QUrl(QStringLiteral("file:///tmp/a%20b.txt")));
    // The path is decoded: %20 in the URL becomes a space.
    EXPECT_EQ(s.gather().value(QStringLiteral("document")), QStringLiteral("/tmp/a b.txt"));
}

TEST(ContextSource, LongTextAreaIsCutAt24000)
{
    for (const qsizetype length : {qsizetype(100), qsizetype(30000)}) {
        Scene s;
        s.nativeWindow(MemoryAccessibility::textArea(QString(length, QLatin1Char('z'))));
        const QVariantMap c = s.gather();
        // 100 characters come back whole with the flag false; 30000 come back as 24000 with the
        // flag true.
        EXPECT_EQ(c.value(QStringLiteral("body")).toString().size(), std::min<qsizetype>(length, 24000));
        EXPECT_EQ(c.value(QStringLiteral("truncated")).toBool(), length > 24000);
    }
}

TEST(ContextSource, WebEditorAddsVisiblePageTextAndLinks)
{
    Scene s;
    s.webWindow(MemoryAccessibility::textArea(QStringLiteral("my draft")));
    s.staticText(s.page, QStringLiteral("Heading"));
    const NodeId section = s.ax.addChild(s.page, MemoryAccessibility::ofRole(AxRole::other));
    s.staticText(section, QStringLiteral("Paragraph"));
    s.link(section, QStringLiteral("https://example.com/a"));
    const NodeId hidden = s.staticText(section, QStringLiteral("Hidden"));
    // Visibility is the one thing that sets this text apart from "Paragraph", its sibling in the
    // same section.
    s.ax.node(hidden).visible = false;
    // The label and link below are ordinary visible nodes, so their absence from the result shows
    // that a toolbar's whole subtree is skipped.
    const NodeId toolbar = s.ax.addChild(s.page, MemoryAccessibility::ofRole(AxRole::toolbar));
    s.staticText(toolbar, QStringLiteral("Toolbar label"));
    s.link(toolbar, QStringLiteral("https://example.com/toolbar"));

    const QVariantMap c = s.gather();
    EXPECT_EQ(c.value(QStringLiteral("web")), QStringLiteral("https://chat.example.com/c/7"));
    // The field's own text comes first, then the marker line, then the page's texts by level:
    // "Heading" sits directly under the page, "Paragraph" one level lower. The draft is not
    // repeated among the excerpts.
    EXPECT_EQ(c.value(QStringLiteral("body")),
              QStringLiteral("my draft\nVisible page excerpts\nHeading\nParagraph"));
    EXPECT_EQ(c.value(QStringLiteral("links")).toStringList(), QStringList{QStringLiteral("https://example.com/a")});
    // Set although these texts are far below the length limits: a body with page excerpts does not
    // claim to be the complete page.
    EXPECT_EQ(c.value(QStringLiteral("truncated")), true);
}

TEST(ContextSource, PageWithoutTextStillReportsAddressAndLinks)
{
    Scene s;
    s.webWindow(MemoryAccessibility::textField(QStringLiteral("search")));
    s.link(s.page, QStringLiteral("https://example.com/only"));
    const QVariantMap c = s.gather();
    EXPECT_EQ(c.value(QStringLiteral("web")), QStringLiteral("https://chat.example.com/c/7"));
    EXPECT_FALSE(c.contains(QStringLiteral("body")));
    EXPECT_EQ(c.value(QStringLiteral("links")).toStringList().size(), 1);
    // Unlike a one-line field in a native window, the flag is present here even without a body.
    EXPECT_EQ(c.value(QStringLiteral("truncated")), true);
}

TEST(ContextSource, UnusablePageAddressRemovesTheWindowsAddress)
{
    Scene s;
    // An integer is neither a string nor a URL, so no address can be read from it.
    s.webWindow(MemoryAccessibility::textField(), 2, QVariant(7));
    // On its own this https address would be reported as "web". The page's unusable value has to
    // clear it, or the context would name an address the page did not confirm.
    s.ax.node(s.window).document = QStringLiteral("https://window.example.com/");
    const QVariantMap c = s.gather();
    EXPECT_FALSE(c.contains(QStringLiteral("web")));
    // The page holds no links, so the key's presence shows that the page was still found and
    // walked.
    EXPECT_TRUE(c.contains(QStringLiteral("links")));
}

TEST(ContextSource, LinksStopAtTwentyInBreadthFirstOrder)
{
    Scene s;
    s.webWindow(MemoryAccessibility::textField());
    // Added before the 25 links, so a depth-first walk would meet the deep link first.
    // Breadth-first takes the page's direct children before it, and links 0 to 19 fill the list.
    const NodeId deep = s.ax.addChild(s.page, MemoryAccessibility::ofRole(AxRole::other));
    s.link(deep, QStringLiteral("https://example.com/deep"));
    for (int i = 0; i < 25; ++i)
        s.link(s.page, QStringLiteral("https://example.com/%1").arg(i));
    const QStringList links = s.gather().value(QStringLiteral("links")).toStringList();
    ASSERT_EQ(links.size(), 20);
    EXPECT_EQ(links.first(), QStringLiteral("https://example.com/0"));
    EXPECT_FALSE(links.contains(QStringLiteral("https://example.com/deep")));
}

TEST(ContextSource, PageTextStopsAtExactly22000Characters)
{
    Scene s;
    s.webWindow(MemoryAccessibility::textField());
    // Five texts of 5000 make 25000 characters. Four fit whole, using 20000, and leave 2000 for
    // the fifth.
    for (int i = 0; i < 5; ++i)
        s.staticText(s.page, QString(5000, QChar(QLatin1Char('a' + i))));
    const QString body = s.gather().value(QStringLiteral("body")).toString();
    // The field is empty, so the body opens with the newline that would otherwise follow the
    // field's text.
    const QString prefix = QStringLiteral("\nVisible page excerpts\n");
    ASSERT_TRUE(body.startsWith(prefix));
    const QStringList excerpts = body.mid(prefix.size()).split(QLatin1Char('\n'));
    ASSERT_EQ(excerpts.size(), 5);
    // Counts characters of the excerpts alone; the newlines between them are not part of the
    // 22000.
    qsizetype total = 0;
    for (const QString& e : excerpts)
        total += e.size();
    EXPECT_EQ(total, 22000);
    EXPECT_EQ(excerpts.last().size(), 2000);
}

TEST(ContextSource, PageMoreThanSeventeenLevelsUpIsNoPage)
{
    {
        Scene s;
        // Depth 17 puts 16 containers in between, so the page is the 17th ancestor of the field,
        // the furthest one still accepted.
        s.webWindow(MemoryAccessibility::textField(), 17);
        EXPECT_TRUE(s.gather().contains(QStringLiteral("links")));
    }
    {
        Scene s;
        s.webWindow(MemoryAccessibility::textField(), 18);
        const QVariantMap c = s.gather();
        EXPECT_FALSE(c.contains(QStringLiteral("links")));
        // The page has a valid https address, so a missing "web" means the page itself was not
        // found.
        EXPECT_FALSE(c.contains(QStringLiteral("web")));
    }
}

TEST(ContextSource, PageWalkQueuesAtMost420Elements)
{
    Scene s;
    s.webWindow(MemoryAccessibility::textField());
    for (int i = 0; i < 500; ++i)
        s.ax.addChild(s.page, MemoryAccessibility::ofRole(AxRole::other));
    // The page, its first child and the 500 fillers come before this text, making it the 503rd
    // element, well past 420.
    s.staticText(s.page, QStringLiteral("beyond the queue"));
    const QVariantMap c = s.gather();
    EXPECT_FALSE(c.contains(QStringLiteral("body")));
}

TEST(ContextSource, SlowPageStopsAtItsDeadlineBetweenCalls)
{
    Scene s;
    s.webWindow(MemoryAccessibility::textField());
    NodeId parent = s.page;
    // Nests the texts in a chain, each one level below the last, so the walk has to keep sending
    // messages to reach further text and cannot finish early.
    for (int i = 0; i < 300; ++i) {
        s.staticText(parent, QStringLiteral("t%1").arg(i));
        parent = s.ax.addChild(parent, MemoryAccessibility::ofRole(AxRole::other));
    }
    // Captured before the delay is installed, so the time measured below belongs to contextSource
    // alone.
    const auto anchor = FieldAnchor::capture(s.ax, s.app);
    ASSERT_TRUE(anchor.has_value());
    // From here every message takes 40 ms.
    s.ax.setAfterMessage([&] { s.clock.advance(std::chrono::milliseconds(40)); });
    const qint64 start = s.clock.monotonicMs();
    const QVariantMap c = anchor->contextSource();
    const qint64 spent = s.clock.monotonicMs() - start;
    // The deadline is checked between calls, so a message begun just before it may still run to
    // its end. That allows an overrun of one message, 40 ms.
    EXPECT_LE(spent, context_source::overallBudget.count() + 40);
    // A partial page: some text, far from all 300 excerpts.
    const QString body = c.value(QStringLiteral("body")).toString();
    EXPECT_TRUE(body.contains(QStringLiteral("t0")));
    EXPECT_FALSE(body.contains(QStringLiteral("t299")));
    EXPECT_EQ(c.value(QStringLiteral("truncated")), true);
}

TEST(ContextSource, PageWalkQueuesNoMoreThanItsQueueLimit)
{
    // With visits to spare, the queue's limit alone decides what is seen:
    // the page is queued first, then its children in order (the first holds
    // the field), then the fillers, so that "last one queued" is the last
    // element the queue takes.
    Scene s;
    s.webWindow(MemoryAccessibility::textField());
    // Counting starts at 2 for the page and its first child. With a limit of 10, queued runs from
    // 2 to 8 and adds 7 fillers, 9 elements in all, which leaves the tenth place for the next
    // text.
    for (qsizetype queued = 2; queued < context_source::pageQueueLimit - 1; ++queued)
        s.ax.addChild(s.page, MemoryAccessibility::ofRole(AxRole::other));
    s.staticText(s.page, QStringLiteral("last one queued"));
    s.staticText(s.page, QStringLiteral("beyond the queue"));
    context_source::PageWalkLimits limits;
    limits.visits = 100000;
    // Calls the walk directly because contextSource takes no limits from its caller.
    const auto walked = context_source::walkPage(s.ax, s.ax.element(s.page), limits);
    EXPECT_TRUE(walked.excerpts.contains(QStringLiteral("last one queued")));
    EXPECT_FALSE(walked.excerpts.contains(QStringLiteral("beyond the queue")));
}

TEST(ContextSource, TextIsCutWhereACharacterEnds)
{
    struct Case {
        QString text;
        // Counted in UTF-16 units, as QString does, so one emoji takes two: "ab😀" has length 4.
        qsizetype limit;
        QString expected;
    };
    // When the limit falls inside a character, the cut moves back to where that character starts.
    // In the skin tone row, 3 units would keep the thumb but drop its tone, so just "a" remains.
    const std::vector<Case> cases = {
        {QStringLiteral("ab😀"), 3, QStringLiteral("ab")},                // inside a surrogate pair
        {QStringLiteral("ab😀"), 4, QStringLiteral("ab😀")},
        {QStringLiteral("abe\u0301x"), 3, QStringLiteral("ab")},          // before a combining accent
        {QStringLiteral("a👍🏽b"), 3, QStringLiteral("a")},                  // emoji with its skin tone
        {QStringLiteral("abc"), 2, QStringLiteral("ab")},
        {QStringLiteral("abc"), 0, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(context_source::cutAtCharacter(c.text, c.limit), c.expected) << c.text.toStdString();

    // A text area whose cut falls inside an emoji.
    {
        Scene s;
        // The emoji occupies units 24000 and 24001, so a cut at 24000 would split it; the body
        // ends one unit short of the limit.
        s.nativeWindow(MemoryAccessibility::textArea(QString(23999, QLatin1Char('z')) + QStringLiteral("😀 and more")));
        const QString body = s.gather().value(QStringLiteral("body")).toString();
        EXPECT_EQ(body, QString(23999, QLatin1Char('z')));
    }
    // Page text whose limit falls inside an emoji: the excerpt ends before
    // it, and the walk ends there.
    {
        Scene s;
        s.webWindow(MemoryAccessibility::textField());
        s.staticText(s.page, QString(21999, QLatin1Char('y')) + QStringLiteral("😀"));
        // One unit of the 22000 is still unused and "z" would fit, so its absence shows that the
        // walk stopped at the shortened excerpt.
        s.staticText(s.page, QStringLiteral("z"));
        const QString body = s.gather().value(QStringLiteral("body")).toString();
        EXPECT_EQ(body, QStringLiteral("\nVisible page excerpts\n") + QString(21999, QLatin1Char('y')));
    }
}
