/*
 * Finds the installed main bundle around the running app and fingerprints its build. The
 * executable's folder gives the app's own bundle, three levels up from there lies the root, and
 * the root's build file is hashed into the revision. The property list and the build file go
 * through the same bounded reader, and a failure on the way ends in nullopt. Nothing is cached, so
 * a later call sees what is on disk by then.
 */
#include "VantleFalve/update/VantleBundleLocation.h"

#include "platform/BundlePlist.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantle::VantleBundleLocation {

std::optional<QByteArray> readRegularFile(const QString& path, qint64 limit)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, which the type
    // check below then rejects.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    // Asked of the descriptor and not of the path, so the file that was checked is the file that
    // is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // Room for what the file holds now (it may still grow or shrink while
    // it is read), never more than the cap allows.
    QByteArray data;
    data.reserve(qsizetype(std::clamp<qint64>(st.st_size, 0, limit) + 1));
    char buffer[16384];
    while (data.size() < limit + 1) {
        // The last read is cut to the room left: with a limit of 131072 and full reads, eight
        // buffers fill it and the ninth asks for one byte.
        const ssize_t n = ::read(fd, buffer, size_t(std::min<qint64>(sizeof buffer, limit + 1 - data.size())));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        data.append(buffer, n);
    }
    ::close(fd);
    return data;
}

namespace {

QString cleanBundlePath(const QString& path)
{
    if (path.isEmpty())
        return {};
    return QDir::cleanPath(QDir(path).absolutePath());
}

QString lastComponent(const QString& path)
{
    // Without a slash lastIndexOf gives -1, so the whole string is returned.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString removeLastComponent(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // "/opt" gives "/", and "/" gives itself, so climbing too far stops at the top.
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

QString mainBundlePath(const QString& executableDirectory)
{
    const QString dir = cleanBundlePath(executableDirectory);
    if (lastComponent(dir) == QStringLiteral("MacOS")) {
        const QString contents = removeLastComponent(dir);
        if (lastComponent(contents) == QStringLiteral("Contents")) {
            const QString bundle = removeLastComponent(contents);
            if (bundle.endsWith(QStringLiteral(".app")))
                return bundle;
        }
    }
    return dir;
}

QString mainBundlePath()
{
    return mainBundlePath(QCoreApplication::applicationDirPath());
}

std::optional<QString> bundleIdentifier(const QString& bundlePath)
{
    const auto data = readRegularFile(bundlePath + QStringLiteral("/Contents/Info.plist"), 1024 * 1024);
    if (!data || data->size() > 1024 * 1024)
        return std::nullopt;
    return plistBundleIdentifier(*data);
}

std::optional<QString> plistBundleIdentifier(const QByteArray& plist)
{
    return BundlePlist::bundleIdentifier(plist);
}

std::optional<QString> rootBundle(const QString& bundlePath)
{
    const QString bundle = cleanBundlePath(bundlePath);
    if (lastComponent(bundle) != QStringLiteral("VANTLE Falve.app"))
        return std::nullopt;
    // Drops the app, Helpers and Contents: "/opt/Vantle.app/Contents/Helpers/VANTLE Falve.app"
    // becomes "/opt/Vantle.app".
    const QString root = removeLastComponent(removeLastComponent(removeLastComponent(bundle)));
    if (lastComponent(root) != QStringLiteral("Vantle.app"))
        return std::nullopt;
    if (!QFileInfo(root).isDir())
        return std::nullopt;
    // An empty optional never equals a string, so an unreadable property list is refused here too.
    if (bundleIdentifier(root) != QStringLiteral("app.vantle.Vantle"))
        return std::nullopt;
    return root;
}

std::optional<QString> rootBundle()
{
    return rootBundle(mainBundlePath());
}

std::optional<QString> revision(const QString& bundlePath)
{
    const auto root = rootBundle(bundlePath);
    if (!root)
        return std::nullopt;
    const auto data = readRegularFile(*root + QStringLiteral("/Contents/Resources/BUILD.json"), maximumBuildFileBytes);
    // A size of limit + 1 means the file was cut off, and a partial file must not be hashed.
    if (!data || data->size() > maximumBuildFileBytes)
        return std::nullopt;
    return QString::fromLatin1(QCryptographicHash::hash(*data, QCryptographicHash::Sha256).toHex());
}

std::optional<QString> revision()
{
    return revision(mainBundlePath());
}

} // namespace vantle::VantleBundleLocation
