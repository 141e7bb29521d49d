#pragma once
// Installed applications from XDG desktop entries: every "applications"
// folder under XDG_DATA_HOME and XDG_DATA_DIRS (earlier folders win for the
// same id), honouring Hidden, NoDisplay, OnlyShowIn/NotShowIn (against
// XDG_CURRENT_DESKTOP) and TryExec, with names in the user's language.
// Parsed entries are cached and read again when a folder changes.
//
// Exec lines become argument lists with their field codes expanded; nothing
// is ever handed to a shell.

#include "platform/Workspace.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>
#include <memory>

class QFileSystemWatcher;

namespace vantle {

// One parsed [Desktop Entry] group.
struct DesktopEntry {
    InstalledApplication app;
    QString exec;            // the Exec value, general escapes undone
    QString tryExec;
    QString workingDirectory; // Path
    bool terminal = false;
    QString type;
    bool hidden = false;
    QStringList onlyShowIn;
    QStringList notShowIn;
    QStringList mimeTypes;   // MimeType: what it says it opens
    bool shownHere = true;   // OnlyShowIn/NotShowIn allow the current desktop

    bool listed() const { return !app.noDisplay && shownHere; }
};

namespace DesktopEntryFormat {

// The [Desktop Entry] group of an entry file's text, or an error sentence.
// locale is e.g. "de_DE@euro" ("" for the default names).
std::expected<DesktopEntry, QString> parse(const QByteArray& text, const QString& locale);

// The words of an Exec value (quoting undone), field codes left in place;
// an error sentence for an unbalanced quote.
std::expected<QStringList, QString> splitExec(const QString& exec);

// The command lines that open the URLs with an entry: one list per launch
// (an entry that takes a single file or URL is started once per URL; %f
// only takes local files). An error sentence for an unknown field code or
// an empty command.
std::expected<QList<QStringList>, QString> commandLines(const DesktopEntry& entry, const QList<QUrl>& urls);

// The user's message locale from LC_ALL, LC_MESSAGES, LANG (without encoding).
QString messageLocale();

} // namespace DesktopEntryFormat

class DesktopEntries : public QObject {
    Q_OBJECT
public:
    // dataDirs: the folders to search, in precedence order; empty: the XDG
    // ones (XDG_DATA_HOME, then XDG_DATA_DIRS, with their defaults).
    explicit DesktopEntries(QStringList dataDirs = {}, QObject* parent = nullptr);
    ~DesktopEntries() override;

    static QStringList xdgDataDirs();
    const QStringList& dataDirs() const { return m_dataDirs; }

    // Entries that menus show (not hidden, not NoDisplay, shown in this
    // desktop, TryExec found), ordered by id.
    QList<DesktopEntry> listed();
    // Every usable entry (NoDisplay ones too), ordered by id.
    QList<DesktopEntry> all();
    std::optional<DesktopEntry> entry(const QString& desktopId);
    std::optional<DesktopEntry> entryAt(const QString& path);

    // The id a file under one of the folders has ("kde4/a.desktop" -> "kde4-a").
    QString idOf(const QString& path) const { return idOf(path, m_dataDirs); }
    static QString idOf(const QString& path, const QStringList& dataDirs);

    // Forget the cache now (the watcher does this when a folder changes).
    void invalidate();
    // Changes each time the entries are read again, so that what is made
    // from them can be kept until then.
    quint64 revision();

Q_SIGNALS:
    void changed();

private:
    void load();

    QStringList m_dataDirs;
    bool m_loaded = false;
    quint64 m_revision = 0;
    QList<DesktopEntry> m_entries; // usable, by id
    QHash<QString, qsizetype> m_byId;
    QFileSystemWatcher* m_watcher = nullptr;
};

} // namespace vantle
