/*
 * Answers each load with an error text that carries the given directory, so callers must handle
 * the error branch.
 */
#include "platform/SoftwareUpdater.h"

namespace vantle {

std::expected<std::unique_ptr<SoftwareUpdateFramework>, QString>
SoftwareUpdateFramework::load(const QString& frameworksDirectory)
{
    return std::unexpected(
        QStringLiteral("The software updater could not be made: no update framework is available "
                       "on this system (looked in %1).")
            .arg(frameworksDirectory));
}

} // namespace vantle
