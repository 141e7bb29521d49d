/*
 * Finds application entries in the data folders, parses them into a cached list and turns a chosen
 * entry into argument lists ready to launch. Reading is lazy: a query such as all(), entry() or
 * revision() calls load() when m_loaded is false, and load() fills m_entries, the m_byId index and
 * the watcher's folders together. A folder change clears m_loaded and emits changed(), so the next
 * query reads from disk again. The format functions keep no state: parse() undoes the general
 * escapes, splitExec() then undoes the quoting, and commandLines() expands the field codes last,
 * so text put in by a code is not split or unquoted again.
 */
#include "platform/DesktopEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

// With the warning threshold, the debug lines about skipped entries stay silent until this
// category is enabled in the logging rules.
Q_LOGGING_CATEGORY(lcDesktopEntries, "vantle.workspace.entries", QtWarningMsg)

namespace vantle {

namespace {

// \s \n \t \r \\ of string values; other sequences stay as written.
QString unescapeValue(const QString& raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        // A backslash that ends the value has nothing to escape, so it is kept as an ordinary
        // character.
        if (c != u'\\' || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        const QChar n = raw.at(++i);
        switch (n.unicode()) {
        case 's': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case '\\': out += u'\\'; break;
        default: out += u'\\'; out += n; break;
        }
    }
    return out;
}

// A ;-separated list ("\;" is a literal semicolon). Escapes are read in
// pairs from the left, so "a\\;" is the item "a\" and a separator.
QStringList splitList(const QString& raw)
{
    QStringList items;
    QString item;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c == u'\\' && i + 1 < raw.size()) {
            const QChar n = raw.at(++i);
            if (n == u';') {
                item += u';';
            } else {
                item += c; // the value's own escape, undone below
                item += n;
            }
        } else if (c == u';') {
            items << unescapeValue(item);
            item.clear();
        } else {
            item += c;
        }
    }
    // The last item needs no closing semicolon: "a;b" and "a;b;" both give two items.
    if (!item.isEmpty())
        items << unescapeValue(item);
    // Doubled or leading semicolons leave empty items, which are dropped: "a;;b" gives "a" and
    // "b".
    items.removeAll(QString());
    return items;
}

// Locale suffixes to try, best first: lang_COUNTRY@MOD, lang_COUNTRY, lang@MOD, lang.
QStringList localeCandidates(const QString& locale)
{
    // No candidates means that parse() falls back to the unsuffixed keys.
    if (locale.isEmpty() || locale == u"C" || locale == u"POSIX")
        return {};
    QString rest = locale;
    QString modifier;
    // The modifier is cut off before the encoding because it comes last. "de_DE.UTF-8@euro" gives
    // the modifier "euro", then loses ".UTF-8", and ends as de_DE@euro, de_DE, de@euro, de.
    if (const qsizetype at = rest.indexOf(u'@'); at >= 0) {
        modifier = rest.mid(at + 1);
        rest.truncate(at);
    }
    if (const qsizetype dot = rest.indexOf(u'.'); dot >= 0)
        rest.truncate(dot);
    QString lang = rest;
    QString country;
    if (const qsizetype us = rest.indexOf(u'_'); us >= 0) {
        lang = rest.left(us);
        country = rest.mid(us + 1);
    }
    QStringList out;
    if (!country.isEmpty() && !modifier.isEmpty())
        out << lang + u'_' + country + u'@' + modifier;
    if (!country.isEmpty())
        out << lang + u'_' + country;
    if (!modifier.isEmpty())
        out << lang + u'@' + modifier;
    out << lang;
    return out;
}

bool isExecutableFile(const QString& path)
{
    // The isFile() test matters because directories usually carry execute permission too.
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// TryExec: an absolute path that is executable, or a name found in PATH.
bool programExists(const QString& program)
{
    if (program.isEmpty())
        return false;
    // A relative path with a slash, such as "bin/tool", counts as missing, since its meaning would
    // depend on the current directory.
    if (program.contains(u'/'))
        return QFileInfo(program).isAbsolute() && isExecutableFile(program);
    return !QStandardPaths::findExecutable(program).isEmpty();
}

QStringList currentDesktops()
{
    // The variable holds names separated by colons, so "A:B" gives two desktops. When it is unset
    // the list is empty, and an entry with an OnlyShowIn list is then not shown.
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts);
}

bool intersects(const QStringList& a, const QStringList& b)
{
    // The comparison is case-sensitive, and an empty list on either side gives false.
    return std::any_of(a.cbegin(), a.cend(), [&](const QString& x) { return b.contains(x); });
}

} // namespace

namespace DesktopEntryFormat {

QString messageLocale()
{
    // The first non-empty variable wins, so one that is set but empty counts as unset. The value
    // is returned as found, encoding included; localeCandidates() strips that part.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// Works in two passes: the group's lines are collected first, then the fields are looked up. A
// translated key may stand before or after its plain one, so the choice of language has to wait
// until the group is read.
std::expected<DesktopEntry, QString> parse(const QByteArray& text, const QString& locale)
{
    // key -> value, and key -> (locale -> value), of the [Desktop Entry] group only.
    QHash<QString, QString> plain;
    QHash<QString, QHash<QString, QString>> localized;
    bool inGroup = false;
    bool seenGroup = false;
    const QList<QByteArray> lines = text.split('\n');
    for (QByteArray rawLine : lines) {
        if (rawLine.endsWith('\r'))
            rawLine.chop(1);
        const QString line = QString::fromUtf8(rawLine);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        if (trimmed.startsWith(u'[')) {
            // Groups ahead of the main one are skipped, while the first header after it ends the
            // reading. Later groups, such as those for extra actions, may have their own Name and
            // Exec, which must not mix with the entry's.
            if (seenGroup && inGroup)
                break; // the main group is over
            inGroup = trimmed == u"[Desktop Entry]";
            seenGroup = seenGroup || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // Skips lines without '=' (-1) and lines with an empty key (0).
        if (eq <= 0)
            continue;
        QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // For "Name[de]" the bracket is at 4 and the size is 8, so mid(5, 2) gives "de" and the
        // key is cut to "Name".
        if (const qsizetype open = key.indexOf(u'['); open > 0 && key.endsWith(u']')) {
            const QString loc = key.mid(open + 1, key.size() - open - 2);
            key.truncate(open);
            // A repeated translation replaces the earlier one, whereas for a repeated plain key
            // the first value stays.
            localized[key].insert(loc, value);
        } else if (!plain.contains(key)) {
            plain.insert(key, value);
        }
    }
    if (!seenGroup)
        return std::unexpected(QStringLiteral("The file has no [Desktop Entry] group."));

    const QStringList candidates = localeCandidates(locale);
    // Tries the candidates from best to worst and takes the first that is present, even if its
    // value is empty; otherwise it uses the plain key. A key that is absent altogether gives an
    // empty string.
    auto localizedValue = [&](const QString& key) {
        const auto found = localized.constFind(key);
        if (found != localized.constEnd()) {
            for (const QString& candidate : candidates) {
                const auto value = found->constFind(candidate);
                if (value != found->constEnd())
                    return unescapeValue(*value);
            }
        }
        return unescapeValue(plain.value(key));
    };
    // Only the exact word "true" counts; "True", "1" or a missing key read as false.
    auto boolean = [&](const QString& key) { return plain.value(key).trimmed() == u"true"; };

    DesktopEntry entry;
    entry.type = plain.value(QStringLiteral("Type"));
    entry.app.name = localizedValue(QStringLiteral("Name"));
    entry.app.genericName = localizedValue(QStringLiteral("GenericName"));
    entry.app.icon = localizedValue(QStringLiteral("Icon"));
    entry.app.startupWMClass = unescapeValue(plain.value(QStringLiteral("StartupWMClass")));
    entry.app.noDisplay = boolean(QStringLiteral("NoDisplay"));
    entry.hidden = boolean(QStringLiteral("Hidden"));
    entry.terminal = boolean(QStringLiteral("Terminal"));
    // This is the first of two layers of escaping. Inside quotes, a dollar sign written as \\$ in
    // the file becomes \$ here and $ in splitExec(); skipping or swapping a layer would change the
    // arguments.
    entry.exec = unescapeValue(plain.value(QStringLiteral("Exec")));
    entry.tryExec = unescapeValue(plain.value(QStringLiteral("TryExec")));
    entry.workingDirectory = unescapeValue(plain.value(QStringLiteral("Path")));
    entry.onlyShowIn = splitList(plain.value(QStringLiteral("OnlyShowIn")));
    entry.notShowIn = splitList(plain.value(QStringLiteral("NotShowIn")));
    entry.mimeTypes = splitList(plain.value(QStringLiteral("MimeType")));
    if (entry.type.isEmpty())
        return std::unexpected(QStringLiteral("The entry has no Type."));
    if (entry.app.name.isEmpty())
        return std::unexpected(QStringLiteral("The entry has no Name."));
    // An unbalanced quote leaves the program name empty but does not reject the entry;
    // commandLines() reports the error when the entry is launched.
    if (!entry.exec.isEmpty()) {
        if (const auto words = splitExec(entry.exec); words && !words->isEmpty())
            entry.app.program = words->first();
    }
    return entry;
}

// A small state machine over the characters. Quotes may open in the middle of a word, so a"b c"d
// is the single word "ab cd". Outside quotes a backslash is an ordinary character.
std::expected<QStringList, QString> splitExec(const QString& exec)
{
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == u'\\' && i + 1 < exec.size()) {
                const QChar n = exec.at(i + 1);
                // Within quotes a backslash escapes just these four characters; before any other
                // character it is kept, so "\n" stays two characters.
                if (n == u'"' || n == u'`' || n == u'$' || n == u'\\') {
                    word += n;
                    ++i;
                    continue;
                }
            }
            if (c == u'"')
                quoted = false;
            else
                word += c;
            continue;
        }
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
            continue;
        }
        // Tracked apart from the word's text so that a pair of quotes with nothing between them
        // still yields an empty argument.
        inWord = true;
        if (c == u'"')
            quoted = true;
        else
            word += c;
    }
    if (quoted)
        return std::unexpected(QStringLiteral("The entry's command line has an unbalanced quote."));
    if (inWord)
        words << word;
    return words;
}

// Scans the words once to learn what the command accepts, filters the URLs to match, then expands
// the words once per launch. If the command has no file or URL code, the URLs are ignored and it
// is started once.
std::expected<QList<QStringList>, QString> commandLines(const DesktopEntry& entry, const QList<QUrl>& urls)
{
    const auto split = splitExec(entry.exec);
    if (!split)
        return std::unexpected(split.error());
    if (split->isEmpty())
        return std::unexpected(QStringLiteral("The entry has no command line."));

    // Which kind of argument the command takes, if any.
    bool takesFiles = false;
    bool takesMany = false;
    bool localOnly = false;
    for (const QString& w : *split) {
        for (qsizetype i = 0; i + 1 < w.size(); ++i) {
            if (w.at(i) != u'%')
                continue;
            // Stepping over the code's character reads the codes in pairs, so "%%f" is a literal
            // percent sign and an "f", not a file argument.
            const QChar code = w.at(++i);
            if (code == u'f' || code == u'u' || code == u'F' || code == u'U') {
                takesFiles = true;
                takesMany = takesMany || code == u'F' || code == u'U';
                localOnly = localOnly || code == u'f' || code == u'F';
            }
        }
    }
    QList<QUrl> given;
    // When the command takes files, remote URLs are left out and the local ones still open. The
    // error below arises only if none remain.
    for (const QUrl& url : urls) {
        if (!localOnly || url.isLocalFile())
            given << url;
    }
    if (takesFiles && !urls.isEmpty() && given.isEmpty())
        return std::unexpected(QStringLiteral("%1 opens only files on this computer.").arg(entry.app.name));

    // A local file is passed as a plain path even for the URL codes; other URLs are passed fully
    // encoded.
    auto arg = [](const QUrl& url, bool file) {
        return file ? url.toLocalFile() : (url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded));
    };
    auto expand = [&](const QList<QUrl>& batch) -> std::expected<QStringList, QString> {
        QStringList out;
        if (entry.terminal)
            out << QStringLiteral("x-terminal-emulator") << QStringLiteral("-e");
        for (const QString& w : *split) {
            // As a word of its own, a list code becomes one argument per URL, or none for an empty
            // batch. Paths with spaces therefore stay single arguments.
            if (w == u"%F" || w == u"%U") {
                for (const QUrl& url : batch)
                    out << arg(url, w == u"%F");
                continue;
            }
            // Standing alone, this code becomes two arguments, the option and the icon name, or
            // nothing when the entry has no icon.
            if (w == u"%i") {
                if (!entry.app.icon.isEmpty())
                    out << QStringLiteral("--icon") << entry.app.icon;
                continue;
            }
            QString result;
            bool droppedCode = false;
            for (qsizetype i = 0; i < w.size(); ++i) {
                const QChar c = w.at(i);
                if (c != u'%') {
                    result += c;
                    continue;
                }
                if (i + 1 == w.size())
                    return std::unexpected(QStringLiteral("The entry's command line ends in a lone %."));
                const QChar code = w.at(++i);
                switch (code.unicode()) {
                case '%': result += u'%'; break;
                case 'f':
                case 'u':
                    if (batch.isEmpty())
                        droppedCode = true;
                    else
                        result += arg(batch.first(), code == u'f');
                    break;
                case 'F':
                case 'U':
                    if (batch.isEmpty())
                        droppedCode = true;
                    else
                        result += arg(batch.first(), code == u'F');
                    break;
                case 'c': result += entry.app.name; break;
                // The path is filled in by DesktopEntries::load(); an entry that comes straight
                // from parse() expands this to nothing.
                case 'k': result += entry.app.path; break;
                case 'i': result += entry.app.icon; break;
                case 'd': case 'D': case 'n': case 'N': case 'v': case 'm':
                    droppedCode = true; // deprecated: removed
                    break;
                default:
                    // In the message, "%%1" is a percent sign followed by the placeholder %1, so
                    // an unknown code x is shown as "%x".
                    return std::unexpected(
                        QStringLiteral("The entry's command line has an unknown field code %%1.").arg(code));
                }
            }
            // Without a file, a bare %f vanishes, but "--file=%f" stays as "--file=". A word that
            // was written as empty quotes has no dropped code and is kept as an empty argument.
            if (result.isEmpty() && droppedCode)
                continue; // a code that stood alone and expanded to nothing
            out << result;
        }
        if (out.isEmpty() || out.first().isEmpty())
            return std::unexpected(QStringLiteral("The entry has no command line."));
        return out;
    };

    QList<QStringList> lines;
    // Three files with %F make one command line of three arguments, while with %f they make three
    // command lines. If a command has both kinds of code, the list code decides and there is one
    // launch.
    if (!takesFiles || takesMany || given.size() <= 1) {
        const auto line = expand(takesFiles ? given : QList<QUrl>{});
        if (!line)
            return std::unexpected(line.error());
        lines << *line;
    } else {
        for (const QUrl& url : given) {
            // An error for one URL discards the lines already built, so the caller gets either the
            // full set or none.
            const auto line = expand({url});
            if (!line)
                return std::unexpected(line.error());
            lines << *line;
        }
    }
    return lines;
}

} // namespace DesktopEntryFormat

DesktopEntries::DesktopEntries(QStringList dataDirs, QObject* parent)
    : QObject(parent), m_dataDirs(dataDirs.isEmpty() ? xdgDataDirs() : std::move(dataDirs))
{
    m_watcher = new QFileSystemWatcher(this);
    // The cache is marked stale before the signal goes out, so a slot that queries the entries
    // gets fresh ones. Folders are added to the watcher in load(), so changed() cannot come before
    // the first query.
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        invalidate();
        Q_EMIT changed();
    });
}

DesktopEntries::~DesktopEntries() = default;

QStringList DesktopEntries::xdgDataDirs()
{
    QStringList dirs;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative or unset value is replaced by the default under the home folder.
    if (!home.startsWith(u'/'))
        home = QDir::homePath() + QStringLiteral("/.local/share");
    // The user's folder goes first because the order of this list is the order of precedence in
    // load().
    dirs << QDir::cleanPath(home);
    QString rest = qEnvironmentVariable("XDG_DATA_DIRS");
    if (rest.isEmpty())
        rest = QStringLiteral("/usr/local/share/:/usr/share/");
    for (const QString& dir : rest.split(u':', Qt::SkipEmptyParts)) {
        // Cleaning makes "/usr/share/" and "/usr/share" the same folder. A duplicate keeps its
        // first, stronger position, and relative paths are skipped.
        if (dir.startsWith(u'/') && !dirs.contains(QDir::cleanPath(dir)))
            dirs << QDir::cleanPath(dir);
    }
    return dirs;
}

QString DesktopEntries::idOf(const QString& path, const QStringList& dataDirs)
{
    const QString clean = QDir::cleanPath(path);
    QString relative;
    for (const QString& dir : dataDirs) {
        // The prefix is compared as text with a cleaned path, so folders given by a caller must be
        // clean as well: absolute, with no trailing or doubled slashes.
        const QString prefix = dir + QStringLiteral("/applications/");
        if (clean.startsWith(prefix)) {
            relative = clean.mid(prefix.size());
            break;
        }
    }
    // A path outside the folders gets its id from the file name alone, so it can share an id with
    // an installed entry; entryAt() compares paths for this reason.
    if (relative.isEmpty())
        relative = QFileInfo(clean).fileName();
    if (relative.endsWith(QStringLiteral(".desktop")))
        relative.chop(8);
    return relative.replace(u'/', u'-');
}

void DesktopEntries::invalidate()
{
    // The old entries and the revision number stay in place until the next query calls load().
    m_loaded = false;
}

// Rebuilds the list, the index and the watched folders from scratch. Folders are visited in order
// of precedence, and the ids in "seen" decide which of several files with the same id counts.
void DesktopEntries::load()
{
    m_entries.clear();
    m_byId.clear();
    // Qt prints a warning when it is given an empty list of paths, hence this check and the one
    // before addPaths().
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());

    const QString locale = DesktopEntryFormat::messageLocale();
    const QStringList desktops = currentDesktops();
    QSet<QString> seen;
    QStringList watch;
    for (const QString& dataDir : m_dataDirs) {
        const QString root = dataDir + QStringLiteral("/applications");
        if (!QFileInfo(root).isDir()) {
            if (QFileInfo(dataDir).isDir())
                watch << dataDir; // notices the folder being made
            continue;
        }
        watch << root;
        QStringList files;
        QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info = it.fileInfo();
            // Subfolders are added to the watch list one by one because the watcher does not look
            // below the folders it is given.
            if (info.isDir())
                watch << path;
            else if (path.endsWith(QStringLiteral(".desktop")))
                files << path;
        }
        // The iterator returns files in no set order, and two files in one folder can share an id.
        // Sorting makes the winner predictable: "kde4-a.desktop" sorts before "kde4/a.desktop",
        // and both have the id "kde4-a".
        files.sort();
        for (const QString& path : files) {
            const QString id = idOf(path);
            if (seen.contains(id))
                continue; // an earlier folder's entry wins
            QFile file(path);
            // Files over 1 MiB are skipped before they are read into memory. Neither these nor
            // files that fail to parse claim their id, so a later folder can still supply the
            // entry.
            if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024) {
                qCDebug(lcDesktopEntries) << "unreadable entry" << path;
                continue;
            }
            auto parsed = DesktopEntryFormat::parse(file.readAll(), locale);
            if (!parsed) {
                qCDebug(lcDesktopEntries) << "skipped" << path << parsed.error();
                continue;
            }
            // The id is claimed before the checks below. A user's file with Hidden=true thus
            // removes the system's entry of the same id; claiming it later would let that entry
            // come back.
            seen.insert(id);
            DesktopEntry entry = std::move(*parsed);
            if (entry.hidden || entry.type != u"Application" || entry.exec.isEmpty())
                continue;
            if (!entry.tryExec.isEmpty() && !programExists(entry.tryExec))
                continue;
            entry.app.desktopId = id;
            entry.app.path = QDir::cleanPath(path);
            // NotShowIn wins if both lists match. An entry that is not shown here is still kept,
            // so entry() can find it, and listed() filters it out.
            entry.shownHere = (entry.onlyShowIn.isEmpty() || intersects(entry.onlyShowIn, desktops))
                              && !intersects(entry.notShowIn, desktops);
            m_entries << entry;
        }
    }
    std::sort(m_entries.begin(), m_entries.end(),
              [](const DesktopEntry& a, const DesktopEntry& b) { return a.app.desktopId < b.app.desktopId; });
    // The index holds positions in m_entries, so it has to be built after the sort and is valid
    // just for this order.
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        m_byId.insert(m_entries.at(i).app.desktopId, i);
    watch.removeDuplicates();
    if (!watch.isEmpty())
        m_watcher->addPaths(watch);
    m_loaded = true;
    // Raised on each read, even if the entries turn out the same, so an equal number means that
    // the list was not rebuilt in between.
    ++m_revision;
}

quint64 DesktopEntries::revision()
{
    // Loads first, so that a caller comparing numbers after a change sees the new one rather than
    // that of the stale cache.
    if (!m_loaded)
        load();
    return m_revision;
}

QList<DesktopEntry> DesktopEntries::all()
{
    if (!m_loaded)
        load();
    return m_entries;
}

QList<DesktopEntry> DesktopEntries::listed()
{
    QList<DesktopEntry> out;
    for (const DesktopEntry& entry : all()) {
        if (entry.listed())
            out << entry;
    }
    return out;
}

// Returns a copy, which stays valid when a later load() replaces the list. Entries that load()
// left out, such as hidden ones, are not found.
std::optional<DesktopEntry> DesktopEntries::entry(const QString& desktopId)
{
    if (!m_loaded)
        load();
    const auto found = m_byId.constFind(desktopId);
    if (found == m_byId.constEnd())
        return std::nullopt;
    return m_entries.at(*found);
}

std::optional<DesktopEntry> DesktopEntries::entryAt(const QString& path)
{
    const auto found = entry(idOf(path));
    // The id alone is not enough: a system file overridden by the user's file has the same id but
    // another path, and yields nothing here.
    if (!found || found->app.path != QDir::cleanPath(path))
        return std::nullopt;
    return found;
}

} // namespace vantle
