/*
 * Holds the state that the Activity views share and tells them of a change through one signal,
 * changed(), which doesn't say what moved; the two revision counters let a listener tell whether
 * the report or the catalog did. A report comes in decoded or packed, and each setter drops the
 * other form. A packed one is decoded at the first call of response(), which the project lists
 * also make, so asking for a name can unpack a report. Those lists are built from the catalog and
 * the report at each call, so they need no upkeep when either changes.
 */
#include "VantleFalve/activity/ActivityViewModel.h"

#include "VantleFalve/rules/ProjectDisplay.h"

#include <QSet>

#include <algorithm>

namespace vantle {

ActivityViewModel::ActivityViewModel(QObject* parent) : QObject(parent) {}

// An equal value ends here without a signal, so a slot that writes back what it read cannot start
// a loop. The field is stored before the signal, so slots read the new value.
template <class T> void ActivityViewModel::assign(T& field, T value)
{
    if (field == value)
        return;
    field = std::move(value);
    Q_EMIT changed();
}

namespace {

// Whether two reports list the same: everything but the time they were made.
bool sameListing(const std::optional<ActivityResponse>& a, const std::optional<ActivityResponse>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Both are empty here; the comparison below dereferences them and needs two reports.
    if (!a)
        return true;
    return a->counts == b->counts && a->total == b->total && a->truncated == b->truncated
           && a->attention_count == b->attention_count && a->omitted_older_count == b->omitted_older_count
           && a->coverage == b->coverage && a->items == b->items;
}

} // namespace

const std::optional<ActivityResponse>& ActivityViewModel::response() const
{
    // The packed form stays after decoding, so a failed unpack is tried again at the next call. No
    // signal goes out, as the report itself has not changed.
    if (m_packed && !m_response) {
        // The same bytes decoded when they were packed: only a failure to
        // allocate stops them, and then there is no report to show.
        auto report = m_packed->unpack();
        if (report)
            m_response = std::move(*report);
    }
    return m_response;
}

std::optional<ActivityReportFigures> ActivityViewModel::reportFigures() const
{
    if (m_packed)
        return m_packed->figures();
    if (m_response)
        return m_response->figures();
    return std::nullopt;
}

void ActivityViewModel::setPackedResponse(PackedActivityReport report)
{
    // Without this reset response() would go on returning the old report, since it unpacks only
    // while m_response is empty.
    m_response.reset();
    m_packed = std::move(report);
    ++m_reportRevision;
    Q_EMIT changed();
}

void ActivityViewModel::setResponse(std::optional<ActivityResponse> response)
{
    m_packed.reset();
    // A report polled again keeps the texts of the last one wherever they
    // did not change: one copy in memory, and later comparisons (the views')
    // meet the same texts.
    if (response && m_response)
        response->adoptUnchanged(*m_response);
    // This has to run before the move below. If the last report was packed and never read,
    // m_response is empty, so even an identical listing moves the revision.
    if (!sameListing(m_response, response))
        ++m_reportRevision;
    m_response = std::move(response);
    Q_EMIT changed();
}

void ActivityViewModel::setConnectionError(std::optional<QString> error) { assign(m_connectionError, std::move(error)); }
void ActivityViewModel::setOutputTitle(std::optional<QString> title) { assign(m_outputTitle, std::move(title)); }
void ActivityViewModel::setOutputText(std::optional<QString> text) { assign(m_outputText, std::move(text)); }

void ActivityViewModel::setOutputImage(QImage image)
{
    // Pixels are not compared: only null after null is silent, and setting the same image twice
    // emits twice.
    if (image.isNull() && m_outputImage.isNull())
        return;
    m_outputImage = std::move(image);
    Q_EMIT changed();
}

void ActivityViewModel::setOutputError(std::optional<QString> error) { assign(m_outputError, std::move(error)); }
void ActivityViewModel::setLoadingOutput(bool loading) { assign(m_loadingOutput, loading); }
void ActivityViewModel::setKeepVisible(bool keep) { assign(m_keepVisible, keep); }

void ActivityViewModel::setProjectCatalog(QList<FalveProject> catalog)
{
    if (catalog == m_projectCatalog)
        return;
    m_projectCatalog = std::move(catalog);
    ++m_catalogRevision;
    Q_EMIT changed();
}

void ActivityViewModel::setSection(ActivitySection section) { assign(m_section, section); }
void ActivityViewModel::setProjectFilter(std::optional<QString> key) { assign(m_projectFilter, std::move(key)); }
void ActivityViewModel::setSelectedItemID(std::optional<QString> id) { assign(m_selectedItemID, std::move(id)); }
void ActivityViewModel::setShowOnlyBlocked(bool on) { assign(m_showOnlyBlocked, on); }

QList<QPair<QString, QString>> ActivityViewModel::projectNames() const
{
    QList<QPair<QString, QString>> names;
    QSet<QString> seen;
    for (const FalveProject& project : m_projectCatalog) {
        if (seen.contains(project.id))
            continue;
        seen.insert(project.id);
        names.append({project.id, project.name});
    }
    // With a catalog of (a, "One") and a report naming a "Two" and b "Three", the result is (a,
    // "One"), (b, "Three").
    if (const std::optional<ActivityResponse>& report = response()) {
        for (const ActivityProject& project : report->projectHeads()) {
            if (seen.contains(project.id))
                continue;
            seen.insert(project.id);
            names.append({project.id, project.name});
        }
    }
    return names;
}

std::optional<QString> ActivityViewModel::projectName(const QString& key) const
{
    for (const auto& [id, name] : projectNames()) {
        if (id == key)
            return name;
    }
    return std::nullopt;
}

QList<ActivityProject> ActivityViewModel::availableProjects() const
{
    QList<QPair<QString, ActivityProject>> labelled;
    // The label is only the sort key; the project returned carries the name as stored.
    for (const auto& [id, name] : projectNames())
        labelled.append({ProjectLabels::name(name, id), ActivityProject{id, name, {}}});
    std::stable_sort(labelled.begin(), labelled.end(), [](const auto& a, const auto& b) {
        return QString::localeAwareCompare(a.first.toCaseFolded(), b.first.toCaseFolded()) < 0;
    });
    QList<ActivityProject> projects;
    for (auto& entry : labelled)
        projects.append(std::move(entry.second));
    return projects;
}

} // namespace vantle
