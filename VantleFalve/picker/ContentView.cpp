/*
 * Assembles the picker panel once, in the constructor, as one fixed-size column; from then on the
 * view itself only paints a background, and only in a render. Typing flows from the search field
 * into the view model, and a changed search text flows back into the field through the model's
 * signal. The list, the chips and the status line are handed the same model pointer. That pointer
 * is kept and captured without ownership, so the model has to outlive the view.
 */
#include "VantleFalve/picker/ContentView.h"

#include "VantleFalve/client/AppRenderMode.h"
#include "VantleFalve/picker/DestinationChip.h"
#include "VantleFalve/picker/FalveViewModel.h"
#include "VantleFalve/picker/PanelController.h"
#include "VantleFalve/look/PickerStyle.h"
#include "VantleFalve/picker/PickerViews.h"

#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

namespace vantle {

namespace {

// Draws the mark at a fixed size of 24 by 24 and keeps the on-screen version as an image, so that
// repeated paints cost one copy.
class BrandMark final : public QWidget {
public:
    explicit BrandMark(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(24, 24);
        setAccessibleName(QStringLiteral("VANTLE"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // A render paints the mark straight into its picture. On screen it
        // is painted once, at the screen's pixel ratio, and copied on every
        // show after.
        if (AppRenderMode::isPreviewRender()) {
            PickerIcons::drawBrandMark(p, QRectF(rect()));
            return;
        }
        const qreal ratio = devicePixelRatioF();
        // The null test is needed beside the ratio test: an empty QImage reports a pixel ratio of
        // 1.0, so on a screen with ratio 1.0 the ratio alone would never cause the first drawing.
        // A window moved to a screen with another ratio gets a new image here.
        if (m_image.isNull() || m_image.devicePixelRatio() != ratio) {
            // The image is measured in device pixels: at a ratio of 1.5 the 24 by 24 widget needs
            // 36 by 36. Once the ratio is set on the image, painting on it uses widget coordinates
            // again, so the same rect() serves both paths.
            m_image = QImage((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            m_image.setDevicePixelRatio(ratio);
            // A new QImage has uninitialised pixels, so it has to be cleared before the mark is
            // drawn over it.
            m_image.fill(Qt::transparent);
            QPainter mark(&m_image);
            PickerIcons::drawBrandMark(mark, QRectF(rect()));
        }
        p.drawImage(QPointF(0, 0), m_image);
    }

private:
    QImage m_image;
};

} // namespace

ContentView::ContentView(FalveViewModel* viewModel, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
{
    const bool preview = AppRenderMode::isPreviewRender();
    setFixedSize(panelSize);
    QPalette pal = palette();
    pal.setColor(QPalette::Highlight, PickerStyle::accent());
    pal.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(pal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Search row.
    auto* searchRow = new QWidget(this);
    searchRow->setFixedHeight(52);
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(16, 0, 16, 0);
    searchLayout->setSpacing(10);
    searchLayout->addWidget(new BrandMark(searchRow));
    if (preview) {
        searchLayout->addWidget(new SearchPreviewText(viewModel, searchRow), 1);
    } else {
        m_searchField = new SearchField(searchRow);
        m_searchField->setText(viewModel->searchText());
        // The key handlers hold the model pointer, not this view, and pass each key straight on to
        // the model.
        m_searchField->onMoveUp = [viewModel] { viewModel->moveSelection(-1); };
        m_searchField->onMoveDown = [viewModel] { viewModel->moveSelection(+1); };
        m_searchField->onSubmit = [viewModel] { viewModel->performFalve(); };
        // onDismiss is looked up when the key is pressed, not copied here, so it may be set or
        // replaced after the view was built.
        m_searchField->onCancel = [viewModel] {
            if (viewModel->onDismiss)
                viewModel->onDismiss();
        };
        m_searchField->onCycleDestination = [viewModel](int delta) { viewModel->cycleDestination(delta); };
        // textEdited is sent for the user's typing but not for setText(), so text the model puts
        // into the field does not come back as an edit.
        connect(m_searchField, &QLineEdit::textEdited, viewModel, &FalveViewModel::setSearchText);
        connect(viewModel, &FalveViewModel::searchTextChanged, m_searchField, [this] {
            // While the user types, the model already holds the field's text. Setting it again
            // would move the cursor to the end in the middle of an edit, so only a text that
            // really differs, such as the empty one after a reset, is written.
            if (m_searchField->text() != m_viewModel->searchText())
                m_searchField->setText(m_viewModel->searchText());
        });
        searchLayout->addWidget(m_searchField, 1);
    }
    column->addWidget(searchRow);
    column->addWidget(new HairlineDivider(this));

    m_list = new ProjectListView(viewModel, this);
    column->addWidget(m_list, 1);
    column->addWidget(new HairlineDivider(this));

    // Bottom bar.
    auto* bottom = new QWidget(this);
    bottom->setFixedHeight(52);
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(16, 0, 16, 0);
    // With no spacing of the layout's own, the gap added below is exactly 28.
    bottomLayout->setSpacing(0);
    m_destinations = new DestinationRow(viewModel, bottom);
    bottomLayout->addWidget(m_destinations);
    // At least 12 between the chips and the status line, plus the bar's
    // spacing of 8 on either side of that gap.
    bottomLayout->addSpacing(8 + 12 + 8);
    m_status = new StatusOrHintView(viewModel, StatusOrHintView::defaultFullHint,
                                    StatusOrHintView::defaultShortHint, bottom);
    bottomLayout->addWidget(m_status, 1);
    column->addWidget(bottom);
}

void ContentView::paintEvent(QPaintEvent*)
{
    // In the panel the window paints the rounded background; an offscreen
    // render has no window, so the view paints a solid one itself.
    if (!AppRenderMode::isPreviewRender())
        return;
    QPainter p(this);
    p.fillRect(rect(), PickerStyle::background(palette()));
}

} // namespace vantle
