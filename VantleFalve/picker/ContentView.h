#pragma once
// The picker's content: the search row with the brand mark, the list of
// matching projects, and the bottom bar with the destination chips and the
// status or hint line. Everything shown comes from the FalveViewModel; keys
// and clicks go to it. While AppRenderMode::isPreviewRender() is true the
// view takes its offscreen form: a solid background, a plain text in place
// of the search field and a list without scroll bars or scrolling.

#include <QWidget>

namespace vantle {

class DestinationRow;
class FalveViewModel;
class HairlineDivider;
class ProjectListView;
class SearchField;
class StatusOrHintView;

class ContentView final : public QWidget {
    Q_OBJECT
public:
    explicit ContentView(FalveViewModel* viewModel, QWidget* parent = nullptr);

    FalveViewModel* viewModel() const { return m_viewModel; }
    // The live search field; null in the preview form.
    SearchField* searchField() const { return m_searchField; }
    ProjectListView* projectList() const { return m_list; }
    DestinationRow* destinationRow() const { return m_destinations; }
    StatusOrHintView* statusView() const { return m_status; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FalveViewModel* m_viewModel;
    SearchField* m_searchField = nullptr;
    ProjectListView* m_list = nullptr;
    DestinationRow* m_destinations = nullptr;
    StatusOrHintView* m_status = nullptr;
};

} // namespace vantle
