// The one-time import of the palette's settings from the main app's
// defaults, on a private configuration folder.
#include "palette/app/SettingsImport.h"
#include "platform/Defaults.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vantle;
using namespace vantle::palette;

namespace {

// Each test writes an ini file for the main domain, calls importSettingsOnce(own, main) and reads
// the outcome back through own. SetUp points XDG_CONFIG_HOME at a temporary folder first, so
// neither domain touches the real settings of whoever runs the tests. The importedBrindel flag in
// own is the state that carries over between calls: the first call sets it and returns true, and a
// later call returns false and copies nothing.
class ImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    }
    void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }

    // Creates the configuration folder before opening the file, since QFile does not create
    // missing parent folders.
    void writeMain(const QByteArray& ini)
    {
        QFile file(main.filePath());
        QDir().mkpath(Defaults::configDirectory());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ini);
    }

    QTemporaryDir dir;
    // Members are built before SetUp runs, so both objects exist before XDG_CONFIG_HOME is
    // changed. The tests rely on them finding their folder at the time of use, not at
    // construction.
    Defaults own{QStringLiteral("app.vantle.Brindel")};
    Defaults main{QStringLiteral("app.vantle.Vantle")};
};

} // namespace

TEST_F(ImportTest, CopiesTheEightKeysUnchangedAndNeverOverwrites)
{
    writeMain("[General]\n"
              "brindelDestination=https://claude.ai/\n"
              "brindelAlwaysChoose=true\n"
              "preferredBrowser=Firefox\n"
              "savedSites=https://a.example/, https://b.example/\n"
              "customEndpoint=https://api.example/v1/chat/completions\n"
              "customModel=main-model\n"
              "didConnect12=true\n"
              "unrelated=left behind\n"
              "[brindelRouteStats]\n"
              "GPT\\passed=3\n"
              "GPT\\seconds=1.5\n");
    // Set before the import, so that the key exists on both sides with different values.
    own.setString(QStringLiteral("customModel"), QStringLiteral("my-model"));

    EXPECT_TRUE(importSettingsOnce(own, main));

    EXPECT_EQ(own.string("brindelDestination"), QStringLiteral("https://claude.ai/"));
    EXPECT_EQ(own.boolean("brindelAlwaysChoose"), true);
    EXPECT_EQ(own.string("preferredBrowser"), QStringLiteral("Firefox"));
    EXPECT_EQ(own.stringList("savedSites"), (QStringList{"https://a.example/", "https://b.example/"}));
    EXPECT_EQ(own.string("customEndpoint"), QStringLiteral("https://api.example/v1/chat/completions"));
    EXPECT_EQ(own.string("customModel"), QStringLiteral("my-model")); // the palette's own value stays
    EXPECT_EQ(own.boolean("didConnect12"), true);
    // The ini line GPT\passed in the group brindelRouteStats comes back under the full key
    // brindelRouteStats/GPT/passed.
    EXPECT_EQ(own.string("brindelRouteStats/GPT/passed"), QStringLiteral("3"));
    EXPECT_EQ(own.string("brindelRouteStats/GPT/seconds"), QStringLiteral("1.5"));
    EXPECT_FALSE(own.contains("unrelated"));
    EXPECT_EQ(own.boolean("importedBrindel"), true);
}

TEST_F(ImportTest, RunsOnceEvenWhenTheMainDomainAppearsLater)
{
    // No main domain at all: nothing copied, the flag is set anyway.
    EXPECT_TRUE(importSettingsOnce(own, main));
    EXPECT_EQ(own.boolean("importedBrindel"), true);
    EXPECT_FALSE(own.contains("brindelDestination"));

    // The value is now there to copy, so only the flag left by the first call can keep it out.
    writeMain("[General]\nbrindelDestination=https://claude.ai/\n");
    EXPECT_FALSE(importSettingsOnce(own, main));
    EXPECT_FALSE(own.contains("brindelDestination"));
}

TEST_F(ImportTest, AKeyAbsentFromBothStaysAbsent)
{
    writeMain("[General]\npreferredBrowser=Firefox\n");
    EXPECT_TRUE(importSettingsOnce(own, main));
    for (const QString& key : importedSettingKeys()) {
        if (key != QLatin1String("preferredBrowser")) {
            EXPECT_FALSE(own.contains(key)) << key.toStdString();
        }
    }
}
