#pragma once
// The desktop's applications as the palette sees them: the running regular
// applications, the frontmost one, activation, the installed applications,
// launching an application, opening a URL with a given browser or the default
// handler, and whether a running application has ended.
//
// An application's identity is its desktop-file id ("org.example.Editor", the
// entry's file id without ".desktop"). Its location (the counterpart of an
// application bundle's URL) is the file URL of the desktop entry that wins for
// that id; applicationURL()/desktopIdOf() convert between the two. A running
// application that no desktop entry describes has an empty id and location.

#include "platform/Accessibility.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>
#include <functional>
#include <optional>

namespace vantle {

// One installed application: the desktop entry that wins for its id.
struct InstalledApplication {
    QString desktopId;      // file id without ".desktop"
    QString path;           // absolute path of the entry file
    QString name;           // Name, localized for the user's language
    QString genericName;    // GenericName, localized; may be empty
    QString icon;           // Icon as written (a name or an absolute path)
    QString startupWMClass; // StartupWMClass; may be empty
    QString program;        // the program Exec runs, as written (first argument)
    bool noDisplay = false; // NoDisplay=true: usable, but not listed

    QUrl url() const { return QUrl::fromLocalFile(path); }
    friend bool operator==(const InstalledApplication&, const InstalledApplication&) = default;
};

// One running application: a process that owns at least one top-level window.
struct RunningApplication {
    qint64 pid = 0;
    quint64 startTime = 0;  // the process's start (clock ticks since boot); 0 when unknown
    QString name;           // the entry's localized name, else the window class
    QString desktopId;      // empty when no desktop entry matched
    QUrl url;               // the matched entry's location; empty when none
    QString windowClass;    // class part of WM_CLASS of its window
    QString executable;     // resolved /proc/<pid>/exe; may be empty
    quint32 window = 0;     // one of its top-level windows (an X window id); 0 when none
    bool regular = true;    // it has a window meant for the task bar (a regular app, not an accessory)

    // The same application in the accessibility layer's terms.
    AxApplication accessibility() const { return AxApplication{pid, name, desktopId, windowClass}; }
    bool sameProcess(const RunningApplication& other) const
    {
        return pid == other.pid && (startTime == 0 || other.startTime == 0 || startTime == other.startTime);
    }
    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// What an open request ends with: the application that opened, or the
// reason, as a sentence, why it did not.
using OpenResult = std::expected<RunningApplication, QString>;
using OpenCompletion = std::function<void(const OpenResult&)>;

class Workspace : public QObject {
    Q_OBJECT
public:
    explicit Workspace(QObject* parent = nullptr) : QObject(parent) {}
    ~Workspace() override = default;

    // The running applications, in the order the window manager lists their
    // windows (oldest first). Includes accessory ones (regular false) and
    // this process; callers filter.
    virtual QList<RunningApplication> runningApplications() = 0;
    // The application that owns the active window, if any.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // Sends now what the next runningApplications() asks, when that call
    // comes before the event loop runs again (the answers are as of this
    // moment); afterwards the questions are dropped and a list asks afresh.
    virtual void prepareRunningApplications() {}
    // Asks the window manager to raise and focus the application's window.
    // False when no window of it is known or no request could be sent.
    virtual bool activate(const RunningApplication& app) = 0;
    // Whether the process has ended (also when its id now belongs to another
    // process, or it is a zombie).
    virtual bool isTerminated(const RunningApplication& app) = 0;

    // Installed applications that menus show, in id order.
    virtual QList<InstalledApplication> installedApplications() = 0;
    // The entry for an id or a location, also one that menus do not show.
    virtual std::optional<InstalledApplication> application(const QString& desktopId) = 0;
    virtual std::optional<InstalledApplication> applicationAt(const QUrl& url);
    // The application that opens the URL's scheme by default ("https": the
    // default browser), when one is set and installed.
    virtual std::optional<InstalledApplication> defaultApplication(const QUrl& url) = 0;

    // Opens the application at a location: activates it when it runs, else
    // launches it. The completion runs later on this object's thread, once a
    // window of it is listed, or with an error.
    virtual void openApplication(const QUrl& application, OpenCompletion completion) = 0;
    // Opens the URLs with the application at a location (a browser); the
    // completion as for openApplication.
    virtual void openURLs(const QList<QUrl>& urls, const QUrl& application, OpenCompletion completion) = 0;
    // Opens a URL with its default handler. False when nothing would open it.
    virtual bool openURL(const QUrl& url) = 0;

    virtual qint64 ownProcessId() const;

    // Location <-> identity.
    static QUrl applicationURL(const InstalledApplication& app) { return app.url(); }
    static QString desktopIdOf(const QUrl& location);
};

} // namespace vantle
