/*
 * Publishes the hot-key report as a small JSON file, rewrites it on a timer and deletes it only
 * while it still carries this process's pid. start() must come first: it stores the content and
 * the path function, clears old temporaries, writes once and starts the timer. updateReport()
 * swaps the report and writes at once while the timer runs. Each write serializes the content into
 * a temporary file in the checked directory and renames it over the target, so a reader finds
 * either the former file or the complete new one.
 */
#include "VantleFalve/shell/ReadinessFile.h"

#include "VantleFalve/update/GatedUserDriver.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QUuid>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcReadiness, "vantle.readiness", QtInfoMsg)

namespace vantle {

namespace {

QString posixError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error)) + QStringLiteral(" (POSIX error %1)").arg(error);
}

// mkdir -p, new directories owner-only; existing ones are left as they are.
int makeDirectories(const QByteArray& path)
{
    if (path.isEmpty())
        return 0;
    // stat() follows links, so a link to a directory is accepted as a parent. write() checks the
    // last directory itself with lstat().
    struct stat st {};
    if (::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    // A trailing slash is skipped to find the real parent: for "/a/b/" the search starts at index
    // 3, finds the slash at 2 and recurses into "/a". A slash at 0, or none, ends the recursion.
    const int slash = path.lastIndexOf('/', path.endsWith('/') ? path.size() - 2 : -1);
    if (slash > 0) {
        if (int rc = makeDirectories(path.left(slash)))
            return rc;
    }
    // EEXIST is no failure, since another process may create the directory between the stat() and
    // this call.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

// Owns one descriptor and closes it on every return path; -1 means none. Copying is disabled
// because two owners would close the same number twice, and by then it could belong to another
// open file.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

} // namespace

QString ReadinessFile::location(const QProcessEnvironment& env, const QString& home)
{
    QString dir;
    if (env.contains(QStringLiteral("VANTLE_RUNTIME_DIR"))) {
        dir = env.value(QStringLiteral("VANTLE_RUNTIME_DIR"));
        // Set but empty means the current directory, giving "./hotkey-status.json"; only an unset
        // variable selects the directory under home.
        if (dir.isEmpty())
            dir = QStringLiteral(".");
    } else {
        dir = home + QStringLiteral("/.local/share/vantle");
    }
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir + QStringLiteral("hotkey-status.json");
}

QString ReadinessFile::location()
{
    return location(QProcessEnvironment::systemEnvironment(), QDir::homePath());
}

QByteArray ReadinessFile::serialize(const Content& content, const QDateTime& updatedAt)
{
    QJsonArray shortcuts;
    for (const auto& s : HotKeyManager::shortcuts()) {
        const bool registered = content.report.isRegistered(s);
        QJsonObject entry;
        // The error is null for a registered key, else the effective status: 10 for a key that is
        // taken, or the handler's status for both keys when the listener could not be installed.
        entry.insert(QStringLiteral("error"),
                     registered ? QJsonValue(QJsonValue::Null) : QJsonValue(content.report.effectiveStatus(s)));
        entry.insert(QStringLiteral("label"), s.label);
        entry.insert(QStringLiteral("registered"), registered);
        shortcuts.append(entry);
    }
    QJsonObject root; // QJsonObject keeps its keys sorted
    root.insert(QStringLiteral("bundle_path"), content.bundlePath);
    // JSON numbers are doubles, which hold a pid exactly. removeIfOwned() compares through the
    // same conversion.
    root.insert(QStringLiteral("pid"), double(content.pid));
    root.insert(QStringLiteral("revision"), content.revision);
    root.insert(QStringLiteral("schema_version"), 2);
    root.insert(QStringLiteral("shortcuts"), shortcuts);
    root.insert(QStringLiteral("updated_at"), updatedAt.toUTC().toString(Qt::ISODate));
    QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Compact);
    // A '/' can only occur inside a string here.
    json.replace("/", "\\/");
    return json;
}

ReadinessFile::Result ReadinessFile::write(const QString& file, const QByteArray& bytes)
{
    const QByteArray path = QFile::encodeName(file);
    const int slash = path.lastIndexOf('/');
    // "x" splits into "." and "x", "/x" into "/" and "x", and "a/b" into "a" and "b".
    const QByteArray dir = slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : path.left(slash));
    const QByteArray name = slash < 0 ? path : path.mid(slash + 1);

    if (int rc = makeDirectories(dir))
        return {Outcome::Failed, posixError(rc)};

    // lstat() sees a link itself instead of its target, so a linked directory is refused rather
    // than written through.
    struct stat st {};
    if (::lstat(dir.constData(), &st) != 0)
        return {Outcome::Failed, posixError(errno)};
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
        return {Outcome::Refused, {}};

    // Everything below goes through the directory we checked, so it cannot be
    // swapped for a link between the check and the write.
    Fd dirFd(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // These two errors mean the directory became a link or something else after the lstat(), so
    // the answer is the same refusal.
    if (dirFd.get() < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            return {Outcome::Refused, {}};
        return {Outcome::Failed, posixError(errno)};
    }
    // Type and owner are read again from the open descriptor, so they describe the directory that
    // is really written to.
    if (::fstat(dirFd.get(), &st) != 0)
        return {Outcome::Failed, posixError(errno)};
    if (!S_ISDIR(st.st_mode))
        return {Outcome::Refused, {}};
    if (st.st_uid != ::geteuid())
        return {Outcome::Failed, QStringLiteral("the directory %1 is not owned by the current user")
                                     .arg(QString::fromLocal8Bit(dir))};

    struct stat existing {};
    // A missing target is the normal case on a first write; any other error stops before a
    // temporary is created.
    if (::fstatat(dirFd.get(), name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(existing.st_mode))
            return {Outcome::Refused, {}};
    } else if (errno != ENOENT) {
        return {Outcome::Failed, posixError(errno)};
    }

    // The upper-case UUID without braces must keep matching the pattern in
    // removeStaleTemporaries(), or leftovers would stay for good. The file sits beside its target
    // because a rename cannot cross file systems.
    const QByteArray tmp = ".hotkey-status-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1()
        + ".tmp";
    Fd fd(::openat(dirFd.get(), tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return {Outcome::Failed, posixError(errno)};
    int failure = 0;
    // The umask can take bits away from the mode given to openat(); this sets exactly 0600.
    if (::fchmod(fd.get(), 0600) != 0)
        failure = errno;
    qsizetype done = 0;
    // write() may take only part of the data: if 200 of 300 bytes go out, the next call sends 100
    // from offset 200. An interrupted call is repeated.
    while (!failure && done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 sets no errno and makes no progress, so it becomes EIO instead of looping
        // forever.
        if (n <= 0) {
            failure = n < 0 ? errno : EIO;
            break;
        }
        done += n;
    }
    // Reached with no failure only once all bytes are written, so a partial file never takes the
    // target's name.
    if (!failure && ::renameat(dirFd.get(), tmp.constData(), dirFd.get(), name.constData()) != 0)
        failure = errno;
    if (failure) {
        ::unlinkat(dirFd.get(), tmp.constData(), 0);
        return {Outcome::Failed, posixError(failure)};
    }
    return {Outcome::Written, {}};
}

int ReadinessFile::removeStaleTemporaries(const QString& file)
{
    const QByteArray path = QFile::encodeName(file);
    const int slash = path.lastIndexOf('/');
    const QByteArray dir = slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : path.left(slash));
    Fd dirFd(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    // The order matters: fstat() needs a valid descriptor, and it fills st before the type and
    // owner are read. Cleaning up is optional work, so trouble here just counts as nothing
    // removed.
    if (dirFd.get() < 0 || ::fstat(dirFd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return 0;
    // closedir() also closes the descriptor behind the listing, so it gets a duplicate and dirFd
    // stays usable for the unlinkat() calls after it.
    DIR* listing = ::fdopendir(::dup(dirFd.get()));
    if (!listing)
        return 0;
    static const QRegularExpression ours(QStringLiteral(
        "^\\.hotkey-status-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.tmp$"));
    const std::time_t now = std::time(nullptr);
    // Names are collected first and removed after the listing is closed, so the directory does not
    // change under readdir().
    QList<QByteArray> stale;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (!ours.match(QString::fromLatin1(name)).hasMatch())
            continue;
        struct stat item {};
        if (::fstatat(dirFd.get(), name.constData(), &item, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // The age test spares a fresh temporary, which may belong to a write still going on in
        // another process.
        if (S_ISREG(item.st_mode) && item.st_uid == ::geteuid() && now - item.st_mtime >= staleAfter.count())
            stale << name;
    }
    ::closedir(listing);
    int removed = 0;
    for (const QByteArray& name : std::as_const(stale)) {
        if (::unlinkat(dirFd.get(), name.constData(), 0) == 0)
            ++removed;
    }
    return removed;
}

bool ReadinessFile::removeIfOwned(const QString& file, qint64 pid)
{
    const QByteArray path = QFile::encodeName(file);
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode))
        return false;
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO; the regular-file
    // check then turns it away.
    Fd fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    QByteArray data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        data.append(buffer, n);
        if (data.size() > 1024 * 1024)
            return false; // no readiness file is this large
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonValue value = doc.object().value(QStringLiteral("pid"));
    // A file rewritten by another instance holds that one's pid and is left alone. A missing pid
    // is not a double and also ends here.
    if (!value.isDouble() || value.toDouble() != double(pid))
        return false;
    ::unlink(path.constData());
    return true;
}

ReadinessFile::ReadinessFile(Clock& clock, QObject* parent) : QObject(parent), m_clock(clock) {}

ReadinessFile::~ReadinessFile() = default;

void ReadinessFile::start(Content content, std::function<QString()> locate)
{
    m_content = std::move(content);
    // The function is kept rather than its result, and is called again for each write and for the
    // removal.
    m_locate = locate ? std::move(locate) : std::function<QString()>([] { return location(); });
    removeStaleTemporaries(m_locate());
    writeNow();
    // A second start() reuses the timer, so timeout is connected once and a tick does not write
    // twice.
    if (!m_timer) {
        m_timer = m_clock.createTimer(this);
        m_timer->setSingleShot(false);
        connect(m_timer.get(), &ClockTimer::timeout, this, [this] { writeNow(); });
    }
    m_timer->start(rewriteInterval);
}

void ReadinessFile::updateReport(const HotKeyManager::Report& report)
{
    if (!m_content)
        return;
    m_content->report = report;
    // After stop() the report is stored but not written, so a late status change cannot bring back
    // a file that remove() deleted.
    if (isRunning())
        writeNow();
}

void ReadinessFile::stop()
{
    if (m_timer)
        m_timer->stop();
}

void ReadinessFile::remove()
{
    // Stopping first keeps a later tick from writing the file again. m_locate is set together with
    // m_content, so it can be called whenever content exists.
    stop();
    if (m_content)
        removeIfOwned(m_locate(), m_content->pid);
}

bool ReadinessFile::isRunning() const
{
    return m_timer && m_timer->isActive();
}

ReadinessFile::Result ReadinessFile::writeNow()
{
    if (!m_content)
        return {Outcome::Failed, QStringLiteral("no hot-key report yet")};
    const Result result = write(m_locate(), serialize(*m_content, m_clock.now()));
    // Only Failed is logged. Refused has no error text and is visible just in the returned result,
    // which the timer ignores.
    if (result.outcome == Outcome::Failed)
        writeSystemLog(lcReadiness(), QStringLiteral("VANTLE could not write hotkey readiness: ") + result.error);
    return result;
}

} // namespace vantle
