/*
 * Runs known good and known bad addresses and texts through two replaceable rules and turns the
 * outcome into output and an exit status. The command calls the run, which prints the pass line
 * itself; only a failure comes back for the command to report. Cases share no state, so their
 * order decides just which error is reported first.
 */
#include "palette/policy/SelfTest.h"

#include "palette/policy/OfficialSites.h"

#include <cstdio>

namespace vantle {

QString selfTestPassLine()
{
    // The count follows the destination list: with its six entries the line starts "PASS: 6
    // official".
    return QStringLiteral("PASS: %1 official HTTPS destinations, exact conversation preservation, "
                          "unsafe URL rejection, 64 KiB/NUL/empty text bounds")
        .arg(Destination::all().size());
}

std::expected<void, PolicyError> runSelfTests(const SelfTestRules& rules)
{
    for (const Destination& destination : Destination::all()) {
        if (auto result = rules.https(destination.url); !result)
            return std::unexpected(result.error());
    }

    const QString claudeRoot = QStringLiteral("https://%1/").arg(OfficialSites::claude);
    // A rule that accepts this address but drops "#part", say, is caught by the comparison below.
    const QString conversation = QStringLiteral("https://%1/chat/synthetic?x=1#part").arg(OfficialSites::claude);
    if (auto result = rules.https(conversation); !result)
        return std::unexpected(result.error());
    else if (*result != conversation)
        return std::unexpected(PolicyError::invalidURL);

    // The last entry differs from an accepted root only by its line feed, code 10, below the
    // rule's minimum of 33.
    const QStringList unsafe{
        QStringLiteral("http://%1/").arg(OfficialSites::chatGPT),
        QStringLiteral("https://attacker.%1/").arg(OfficialSites::chatGPT),
        QStringLiteral("https://%1.attacker.example/").arg(OfficialSites::claude),
        QStringLiteral("https://u:p@%1/").arg(OfficialSites::claude),
        QStringLiteral("https://%1:444/").arg(OfficialSites::claude),
        QStringLiteral("javascript:alert(1)"),
        QStringLiteral("file:///tmp/a"),
        claudeRoot + u'\n',
    };
    for (const QString& address : unsafe) {
        if (rules.https(address))
            return std::unexpected(PolicyError::invalidURL);
    }

    if (auto result = rules.packet(QStringLiteral("Synthetic selected text"), false); !result)
        return std::unexpected(result.error());

    // The explicit length 3 keeps the text from ending at its NUL as a valid "a"; the last text is
    // 65537 bytes, one over the bound.
    const QStringList badPackets{
        QString(),
        QString::fromUtf16(u"a\0b", 3),
        QString(maximumPacketBytes + 1, u'x'),
    };
    for (const QString& text : badPackets) {
        if (rules.packet(text, false))
            return std::unexpected(PolicyError::invalidText);
    }

    const QByteArray line = selfTestPassLine().toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
    return {};
}

int runSelfTestCommand(const SelfTestRules& rules)
{
    const auto result = runSelfTests(rules);
    if (result)
        return 0;
    const QByteArray message = "SELF-TEST FAILED: " + describe(result.error()).toUtf8() + '\n';
    std::fwrite(message.constData(), 1, size_t(message.size()), stderr);
    std::fflush(stderr);
    return 1;
}

} // namespace vantle
