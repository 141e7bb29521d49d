// Runs the palette's self-test command over one deliberately broken rule,
// named by the only argument. Built for the tests, never shipped.
#include "palette/policy/SelfTest.h"

#include <cstring>

int main(int argc, char** argv)
{
    using namespace vantle;
    SelfTestRules rules;
    const char* broken = argc > 1 ? argv[1] : "";
    if (std::strcmp(broken, "subdomain") == 0) {
        // Accepts any host that ends in an allowed one.
        rules.https = [](const QString& text) -> std::expected<QString, PolicyError> {
            for (const QString& host : Destination::hosts())
                if (QUrl(text).host().endsWith(host) && text.startsWith(u"https://"))
                    return text;
            return std::unexpected(PolicyError::invalidURL);
        };
    } else if (std::strcmp(broken, "normalising") == 0) {
        // Hands back a normalised address instead of the caller's text.
        rules.https = [](const QString& text) -> std::expected<QString, PolicyError> {
            auto checked = Policy::https(text);
            if (!checked)
                return checked;
            return QUrl(text).adjusted(QUrl::RemoveFragment).toString();
        };
    } else if (std::strcmp(broken, "nul") == 0) {
        // Forgets the NUL check.
        rules.packet = [](const QString& text, bool allowEmpty) -> std::expected<QString, PolicyError> {
            QString without = text;
            without.remove(QChar(u'\0'));
            if (!Policy::packet(without, allowEmpty))
                return std::unexpected(PolicyError::invalidText);
            return text;
        };
    } else if (std::strcmp(broken, "rejecting") == 0) {
        // Refuses everything, also the official destinations.
        rules.https = [](const QString&) -> std::expected<QString, PolicyError> {
            return std::unexpected(PolicyError::invalidURL);
        };
    }
    return runSelfTestCommand(rules);
}
