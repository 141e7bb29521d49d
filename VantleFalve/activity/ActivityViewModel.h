#pragma once
// The state behind the Activity popover and window: the last activity report
// and fetch error, the output preview of the output sheet, the pin state,
// the server's project catalog and the user's choice of section, project,
// job and filter. One model is shared by every Activity view, so the popover
// and the window always show the same thing. Main thread only.

#include "VantleFalve/client/ActivityModels.h"
#include "VantleFalve/client/FalveRecords.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <optional>

namespace vantle {

class ActivityViewModel final : public QObject {
    Q_OBJECT
public:
    explicit ActivityViewModel(QObject* parent = nullptr);

    // --- stored state; every setter emits changed() when the value moves ---
    // A report held packed is read again here, at its first read.
    const std::optional<ActivityResponse>& response() const;
    // Always emits changed() (the report's time moves the stale screen);
    // reportRevision() moves only when what the report lists changed.
    void setResponse(std::optional<ActivityResponse> response);
    // Holds the report packed, for while nothing shows it: the decoded one
    // goes, and response() reads this one again when it is next asked for.
    // Emits changed() and moves reportRevision().
    void setPackedResponse(PackedActivityReport report);
    // The report is held decoded (not only packed, or none).
    bool holdsDecodedResponse() const { return m_response.has_value(); }
    // What the status item reads of the report, decoded or packed; none
    // before the first report. Never reads a packed report again.
    std::optional<ActivityReportFigures> reportFigures() const;
    quint64 reportRevision() const { return m_reportRevision; }
    // Moves with every change of the catalog.
    quint64 catalogRevision() const { return m_catalogRevision; }
    const std::optional<QString>& connectionError() const { return m_connectionError; }
    void setConnectionError(std::optional<QString> error);

    const std::optional<QString>& outputTitle() const { return m_outputTitle; }
    void setOutputTitle(std::optional<QString> title);
    const std::optional<QString>& outputText() const { return m_outputText; }
    void setOutputText(std::optional<QString> text);
    const QImage& outputImage() const { return m_outputImage; } // null: none
    void setOutputImage(QImage image);
    const std::optional<QString>& outputError() const { return m_outputError; }
    void setOutputError(std::optional<QString> error);
    bool loadingOutput() const { return m_loadingOutput; }
    void setLoadingOutput(bool loading);

    bool keepVisible() const { return m_keepVisible; }
    void setKeepVisible(bool keep);

    const QList<FalveProject>& projectCatalog() const { return m_projectCatalog; }
    void setProjectCatalog(QList<FalveProject> catalog);

    ActivitySection section() const { return m_section; }
    void setSection(ActivitySection section);
    const std::optional<QString>& projectFilter() const { return m_projectFilter; }
    void setProjectFilter(std::optional<QString> key);
    const std::optional<QString>& selectedItemID() const { return m_selectedItemID; }
    void setSelectedItemID(std::optional<QString> id);
    bool showOnlyBlocked() const { return m_showOnlyBlocked; }
    void setShowOnlyBlocked(bool on);

    // --- derived, computed at every call (labels are read afresh) ---
    // Project key to name, in order: the catalog's projects (the first entry
    // of a repeated id wins), then the report's projects not named yet.
    QList<QPair<QString, QString>> projectNames() const;
    std::optional<QString> projectName(const QString& key) const;
    // One project per name entry, sorted by its display label
    // (case-insensitive, locale-aware); no items.
    QList<ActivityProject> availableProjects() const;

Q_SIGNALS:
    void changed();

private:
    template <class T> void assign(T& field, T value);

    // At most one of the two, but for a packed report read again (both).
    mutable std::optional<ActivityResponse> m_response;
    std::optional<PackedActivityReport> m_packed;
    quint64 m_reportRevision = 0;
    quint64 m_catalogRevision = 0;
    std::optional<QString> m_connectionError;
    std::optional<QString> m_outputTitle;
    std::optional<QString> m_outputText;
    QImage m_outputImage;
    std::optional<QString> m_outputError;
    bool m_loadingOutput = false;
    bool m_keepVisible = false;
    QList<FalveProject> m_projectCatalog;
    ActivitySection m_section = ActivitySection::needsYou;
    std::optional<QString> m_projectFilter;
    std::optional<QString> m_selectedItemID;
    bool m_showOnlyBlocked = false;
};

} // namespace vantle
