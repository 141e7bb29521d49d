// Project labels, ages and version labels.
#include "VantleFalve/rules/ProjectDisplay.h"
#include "platform/Defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vantle;

namespace {

// Pins down which text stands for a project and how its age and version are shortened. A label
// found under the project's id is trimmed and checked, and the server's name takes its place
// whenever there is no id, no entry or a refused label. Some tests hand the table over directly,
// while the fixture tests make it come from Defaults files under a temporary configuration
// directory. The age tests pass their own fixed now, so their results do not depend on the day
// they run.
QString repeat(const QString& unit, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += unit;
    return out;
}

// Three emoji held together by two joiners, which is eight UTF-16 units. Eighty of them are 640
// units and still pass, so the limit of 80 cannot be a count of QChar.
const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one grapheme, five code points
const QString technologist = QStringLiteral("\U0001F469\u200D\U0001F4BB");

struct LabelCase {
    const char* what;
    QString label;
    QString shown;
};

} // namespace

TEST(ProjectLabels, LabelRules)
{
    const QString server = QStringLiteral("proj-17");
    // A refused label is dropped whole, not cut or cleaned: 81 letters give proj-17, not the first
    // 80 letters. The joiner U+200D is judged by its neighbours, accepted between emoji and
    // refused between letters or alone. Line breaks are trimmed at the ends but refuse the label
    // when inside it.
    const QList<LabelCase> cases = {
        {"plain label", "Client A", "Client A"},
        {"trimmed of spaces and line breaks", "  Client A \n", "Client A"},
        {"only spaces", "   ", server},
        {"empty", "", server},
        {"exactly 80 characters", repeat("x", 80), repeat("x", 80)},
        {"81 characters", repeat("x", 81), server},
        {"multi-code-point emoji counts once", repeat("x", 79) + family, repeat("x", 79) + family},
        {"80 emoji clusters pass", repeat(family, 80), repeat(family, 80)},
        {"81 emoji clusters fail", repeat(family, 81), server},
        {"tab inside", "Client\tA", server},
        {"line break inside", "Client\nA", server},
        {"bell character", QStringLiteral("Client\u0007"), server},
        {"joiner inside an emoji sequence", technologist + " Dev", technologist + " Dev"},
        {"joiner between letters", QStringLiteral("a\u200Db"), server},
        {"joiner alone", QStringLiteral("\u200D"), server},
        {"zero-width space", QStringLiteral("a\u200Bb"), server},
        {"right-to-left override", QStringLiteral("abc\u202Etxt.exe"), server},
        {"byte order mark", QStringLiteral("\uFEFFClient"), server},
        {"accented letters", QStringLiteral("Caf\u00E9 e\u0301"), QStringLiteral("Caf\u00E9 e\u0301")},
    };
    for (const LabelCase& c : cases) {
        // The second entry is there so that a refused label has another row it could wrongly pick
        // up.
        const QMap<QString, QString> table{{"p17", c.label}, {"other", "Other"}};
        EXPECT_EQ(ProjectLabels::name(server, QStringLiteral("p17"), table), c.shown) << c.what;
    }
}

TEST(ProjectLabels, IdAndTableLookups)
{
    const QMap<QString, QString> table{{"p1", "Mine"}};
    EXPECT_EQ(ProjectLabels::name("srv", std::nullopt, table), "srv") << "no id, even with labels";
    EXPECT_EQ(ProjectLabels::name("srv", QStringLiteral("p2"), table), "srv") << "no entry";
    // An empty map still counts as a given table, unlike std::nullopt, which leaves the table to
    // be read from the defaults.
    EXPECT_EQ(ProjectLabels::name("srv", QStringLiteral("p1"), QMap<QString, QString>()), "srv") << "empty table";
    EXPECT_EQ(ProjectLabels::name("srv", QStringLiteral("p1"), table), "Mine");
}

class ProjectLabelsDefaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // The environment belongs to the whole process, so the old value is put back in TearDown.
        // That runs before the fixture's members are destroyed, so the variable no longer names
        // home when its directory is deleted.
        previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", previous); }
    QTemporaryDir home;
    QByteArray previous;
};

TEST_F(ProjectLabelsDefaults, ReadsTheTableOnEveryCall)
{
    Defaults defaults(QStringLiteral("picker.labels.test"));
    const FalveProject project{"p1", "server-name", "/tmp/p1", std::nullopt, std::nullopt};
    EXPECT_EQ(projectDisplayName(project, &defaults), "server-name");

    defaults.setStringMap(ProjectLabels::defaultsGroup, {{"p1", " My label "}, {"p2", "Other"}});
    defaults.sync();
    // Stored labels go through the same trimming as given ones.
    EXPECT_EQ(projectDisplayName(project, &defaults), "My label");

    // Changed behind the model's back: shows at once.
    Defaults writer(QStringLiteral("picker.labels.test"));
    writer.setStringMap(ProjectLabels::defaultsGroup, {{"p1", "Renamed"}});
    writer.sync();
    EXPECT_EQ(projectDisplayName(project, &defaults), "Renamed");

    // A given table wins over the defaults.
    EXPECT_EQ(ProjectLabels::name("server-name", QStringLiteral("p1"), QMap<QString, QString>{{"p1", "Given"}},
                                  &defaults),
              "Given");
}

TEST_F(ProjectLabelsDefaults, AMalformedTableHidesEveryLabel)
{
    Defaults defaults(QStringLiteral("picker.labels.bad"));
    // Replaces the whole file, so each case sees its own text alone. The path is created first
    // because nothing has been stored through defaults yet, and the file is closed on return,
    // before the next read.
    const auto write = [&](const QByteArray& ini) {
        QDir().mkpath(QFileInfo(defaults.filePath()).absolutePath());
        QFile file(defaults.filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(ini);
    };
    const FalveProject project{"p1", "server-name", "/tmp/p1", std::nullopt, std::nullopt};

    // The key is written in escaped form: my%20id is found again as "my id".
    write("[projectDisplayNames]\np1=Hand written\nmy%20id=Spaced\n");
    EXPECT_EQ(projectDisplayName(project, &defaults), "Hand written");
    EXPECT_EQ(ProjectLabels::name("srv", QStringLiteral("my id"), std::nullopt, &defaults), "Spaced");

    // One value that is not text hides the labels of every project.
    write("[projectDisplayNames]\np1=Hand written\np2=@Invalid()\n");
    EXPECT_EQ(projectDisplayName(project, &defaults), "server-name");

    // A plain value under the name is no table at all.
    write("projectDisplayNames=p1\n");
    EXPECT_EQ(projectDisplayName(project, &defaults), "server-name");
}

TEST(ProjectAge, CompactRelativeTime)
{
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    // Units are rounded down and the result is at least 1s, also for an instant in the future
    // (-10). A month counts as 30 days: 29 days are 4w, 45 days 1mo, and 400 / 30 gives 13mo.
    const struct {
        double secondsAgo;
        const char* text;
    } cases[] = {
        {0.2, "1s"},       {0, "1s"},          {-10, "1s"},         {59.9, "59s"},      {60, "1m"},
        {3599, "59m"},     {3600, "1h"},       {86399, "23h"},      {86400, "1d"},      {604799, "6d"},
        {604800, "1w"},    {29 * 86400, "4w"}, {2592000, "1mo"},    {45 * 86400, "1mo"}, {400 * 86400, "13mo"},
    };
    for (const auto& c : cases) {
        // Milliseconds keep the fractions: 59.9 becomes 59900 ms before now and has to read 59s,
        // not 1m.
        const QDateTime from = now.addMSecs(qint64(-c.secondsAgo * 1000));
        EXPECT_EQ(compactRelativeTime(from, now), QString::fromLatin1(c.text)) << c.secondsAgo;
    }
    EXPECT_EQ(compactRelativeTime(QDateTime(), now), "1s") << "no instant";
}

TEST(ProjectAge, CompactVersionLabel)
{
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    const auto project = [](std::optional<qint64> version, std::optional<QString> saved) {
        return FalveProject{"p", "n", "/x", version, saved};
    };
    const QString dot = QStringLiteral(" \u00B7 ");
    // The age is 1 h 59 min 59.75 s, which rounds down to 1h.
    EXPECT_EQ(compactVersionLabel(project(3, "2026-03-01T10:00:00.250Z"), now), "v3" + dot + "1h");
    // 12:00 at +02:00 is 10:00 UTC, two hours before now. Ignoring the offset would give 1s.
    EXPECT_EQ(compactVersionLabel(project(3, "2026-03-01T12:00:00+02:00"), now), "v3" + dot + "2h");
    // The dot appears only between two parts, so an age without a version stands alone.
    EXPECT_EQ(compactVersionLabel(project(std::nullopt, "2026-03-01T11:59:30Z"), now), "30s");
    EXPECT_EQ(compactVersionLabel(project(12, std::nullopt), now), "v12");
    EXPECT_EQ(compactVersionLabel(project(12, ""), now), "v12");
    // A time without a zone could mean several instants, so it is dropped like unreadable text and
    // the version stays.
    EXPECT_EQ(compactVersionLabel(project(5, "2026-03-01T10:00:00"), now), "v5") << "no time zone";
    EXPECT_EQ(compactVersionLabel(project(5, "yesterday"), now), "v5");
    EXPECT_EQ(compactVersionLabel(project(std::nullopt, std::nullopt), now), "");
}
