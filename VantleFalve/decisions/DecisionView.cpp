/*
 * Draws the decision card, or its loading, empty or error state, from a model it does not own, and
 * passes button clicks to optional callbacks. A phase change or a switch between light and dark
 * rebuilds the whole content; smaller changes go to updateFooter() and updateDisclosure(), which
 * adjust the existing widgets. The builders leave changing texts blank, so both updates must run
 * after each build. User input is written to the model first and comes back through its signals,
 * which is why a rebuild can restore the note and the open details.
 */
#include "VantleFalve/decisions/DecisionView.h"

#include "VantleFalve/client/AppRenderMode.h"
#include "VantleFalve/decisions/DecisionCardParts.h"
#include "VantleFalve/decisions/DecisionViewModel.h"
#include "VantleFalve/decisions/EvidenceChips.h"
#include "VantleFalve/client/VantleAPIError.h"
#include "VantleFalve/look/FalveResources.h"
#include "VantleFalve/look/SteadyControls.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace vantle {

using namespace decisioncard;

// ---- DecisionView ----

DecisionView::DecisionView(DecisionViewModel* model, Callbacks callbacks, Options options, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_callbacks(std::move(callbacks))
    , m_options(std::move(options))
{
    // The background is painted in paintEvent() from the card's own colours, not by a style sheet.
    setAttribute(Qt::WA_StyledBackground, false);
    m_dark = detectDark();
    m_rootLayout = new QVBoxLayout(this);
    m_rootLayout->setContentsMargins(0, 0, 0, 0);
    m_rootLayout->setSpacing(0);
    // An embedded card leaves its minimum size to the surrounding layout.
    if (!m_options.embedded)
        setMinimumSize(520, 560);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    steady::installDoubleClickGuard();

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape works while the focus is on the card or inside it, so an embedded card does not claim
    // the key for the rest of its window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { call(m_callbacks.onClose); });

    connect(model, &DecisionViewModel::phaseChanged, this, &DecisionView::rebuild);
    // These changes must not rebuild: the note changes with each edit, and replacing the field
    // then would lose the cursor and the focus.
    for (auto signal : {&DecisionViewModel::noteChanged, &DecisionViewModel::confirmationChanged,
                        &DecisionViewModel::actionErrorChanged, &DecisionViewModel::otherWaitingCountChanged,
                        &DecisionViewModel::isSubmittingChanged, &DecisionViewModel::detailsReviewedChanged,
                        &DecisionViewModel::sendingBackChanged})
        connect(model, signal, this, &DecisionView::updateFooter);
    connect(model, &DecisionViewModel::detailsExpandedChanged, this, &DecisionView::updateDisclosure);
    rebuild();
}

DecisionView::~DecisionView() = default;

bool DecisionView::detectDark() const
{
    // Judged by the window colour's lightness: #1E1E1E is about 0.12 and counts as dark, white is
    // 1.0 and counts as light.
    return palette().color(QPalette::Window).lightnessF() < 0.5;
}

void DecisionView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        const bool dark = detectDark();
        // Palette changes that stay on the same side are ignored, since a rebuild would throw away
        // the scroll position for nothing.
        if (dark != m_dark) {
            m_dark = dark;
            rebuild();
        }
    }
}

void DecisionView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), colors().background);
}

// Callbacks may be left unset, and calling an empty std::function would throw.
void DecisionView::call(const std::function<void()>& callback)
{
    if (callback)
        callback();
}

// The old widgets live on until the event loop deletes them. Clearing the pointers first keeps the
// updates from touching them, and leaves null whatever the next phase does not build.
void DecisionView::clearParts()
{
    m_later = m_dismiss = m_sendBack = m_approve = m_disclosure = m_openInBrowser = nullptr;
    m_status = m_error = m_hint = m_waiting = m_meta = nullptr;
    m_noteField = nullptr;
    m_detailArea = m_disclosureContent = m_bottomRow = nullptr;
    m_evidence = nullptr;
}

void DecisionView::rebuild()
{
    // The old content may hold the button whose click led here: it goes
    // later, not now. The focus in it stays on the card rather than moving
    // on (and scrolling) to whatever control comes next.
    if (m_content) {
        // Must come before hide(), because Qt moves the focus on as soon as the widget holding it
        // is hidden.
        steady::keepFocusFrom(m_content, this);
        m_rootLayout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    clearParts();

    const DecisionColors c = colors();
    QWidget* content = nullptr;
    std::visit(
        [&](const auto& phase) {
            using T = std::decay_t<decltype(phase)>;
            if constexpr (std::is_same_v<T, DecisionViewModel::Card>) {
                content = buildCard(phase.card);
            } else if constexpr (std::is_same_v<T, DecisionViewModel::Empty>) {
                content = buildEmpty(phase);
            } else if constexpr (std::is_same_v<T, DecisionViewModel::Error>) {
                content = buildError(phase.message);
            } else {
                // What remains is the loading phase, shown as a centred spinner.
                content = new QWidget;
                auto* l = new QVBoxLayout(content);
                l->addWidget(spinner(c.muted, content), 0, Qt::AlignCenter);
            }
        },
        m_model->phase());
    content->setPalette(cardPalette(palette(), c, m_dark));
    content->setAutoFillBackground(false);
    m_content = content;
    m_rootLayout->addWidget(content);
    // Outside the card phase both calls return early, so the waiting count that buildEmpty() wrote
    // is left as it is.
    updateFooter();
    updateDisclosure();
}

// Header and footer stay in place and the summary between them scrolls, so the buttons remain in
// reach however long the request is.
QWidget* DecisionView::buildCard(const ApprovalCard& card)
{
    auto* root = new QWidget;
    root->setPalette(cardPalette(palette(), colors(), m_dark));
    auto* l = new QVBoxLayout(root);
    l->setContentsMargins(20, 20, 20, 20);
    l->setSpacing(14);

    QColor rule = colors().text;
    rule.setAlphaF(0.15f);
    l->addWidget(buildHeader(card));
    l->addWidget(divider(rule, root));

    QWidget* summary = buildSummary(card);
    if (AppRenderMode::isPreviewRender()) {
        // A preview render gets a clipped box instead of a scroll area, which is why setExpanded()
        // has to check the type of m_detailArea.
        m_detailArea = clipBox(summary, 360, root);
        l->addWidget(m_detailArea);
    } else {
        auto* scroll = new QScrollArea(root);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setWidget(summary);
        // Must follow setWidget(), which switches the widget's background filling on; otherwise
        // the summary would cover the card's background.
        summary->setAutoFillBackground(false);
        steady::nameScrollArea(scroll, QStringLiteral("Request details"));
        m_detailArea = scroll;
        l->addWidget(scroll, 1);
    }
    l->addWidget(divider(rule, root));
    l->addWidget(buildFooter());
    return root;
}

QWidget* DecisionView::buildHeader(const ApprovalCard& card)
{
    QVBoxLayout* l = nullptr;
    QWidget* header = stack(nullptr, 8, &l);
    // The brand row is left out of an embedded card. If the mark image is missing, the row shows
    // the word alone.
    if (!m_options.embedded) {
        auto* brand = new QWidget(header);
        auto* row = new QHBoxLayout(brand);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(7);
        if (const QImage& mark = FalveResources::markImage(); !mark.isNull()) {
            auto* image = new QLabel(brand);
            // The mark is scaled to at least the screen's pixel density: at a ratio of 1.5 it
            // becomes 30 pixels for 20 logical ones, and at 1 it is still made at 40.
            const qreal dpr = devicePixelRatioF() > 1 ? devicePixelRatioF() : 2.0;
            QPixmap pixmap = QPixmap::fromImage(
                mark.scaled(int(20 * dpr), int(20 * dpr), Qt::KeepAspectRatio, Qt::SmoothTransformation));
            pixmap.setDevicePixelRatio(dpr);
            image->setPixmap(pixmap);
            image->setFixedSize(20, 20);
            image->setTextFormat(Qt::PlainText);
            image->setAccessibleName(QString());
            row->addWidget(image);
        }
        QLabel* word = textLabel(QStringLiteral("vantle"), 17, QFont::Bold, std::nullopt, brand, false);
        word->setWordWrap(false);
        QFont f = word->font();
        f.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
        word->setFont(f);
        row->addWidget(word);
        row->addStretch(1);
        l->addWidget(brand);
    }
    l->addWidget(spacedLabel(card.title, m_options.embedded ? 18 : 22, QFont::DemiBold, 1, header));
    // The age is worked out at this moment and then stands still until a rebuild or a new project
    // label writes the line again.
    m_meta = textLabel(DecisionHeader::metaLine(card, m_options.projectLabel, QDateTime::currentDateTimeUtc()), 12,
                       QFont::Normal, colors().muted, header);
    l->addWidget(m_meta);
    return header;
}

// Rewrites the meta line in place, so the scroll position and the typed note are untouched.
// Outside the card phase the label is just stored, and the next header picks it up.
void DecisionView::setProjectLabel(const std::optional<QString>& label)
{
    if (label == m_options.projectLabel)
        return;
    m_options.projectLabel = label;
    if (const ApprovalCard* card = m_model->shownCard(); card && m_meta)
        m_meta->setText(DecisionHeader::metaLine(*card, m_options.projectLabel, QDateTime::currentDateTimeUtc()));
}

// Builds the scrolling part from whatever the card provides. "Already done" is present even when
// empty, with a line saying so, while the other sections appear when they have content.
QWidget* DecisionView::buildSummary(const ApprovalCard& card)
{
    const DecisionColors c = colors();
    QVBoxLayout* l = nullptr;
    QWidget* summary = stack(nullptr, 18, &l);

    l->addWidget(summarySection(QStringLiteral("Already done"), card.alreadyDone(),
                                QStringLiteral("No completed work listed."), c, summary));
    const QStringList onApprove = card.onApprove();
    if (!onApprove.isEmpty())
        l->addWidget(summarySection(QStringLiteral("If you approve"), onApprove, QString(), c, summary));
    const QString request = card.requestText().trimmed();
    if (!request.isEmpty()) {
        // The heading depends on the section above: with approval steps listed this is the "Other
        // request text", without them it is the "Request as written". When both are missing, a
        // line says that details are needed.
        l->addWidget(summarySection(onApprove.isEmpty() ? QStringLiteral("Request as written")
                                                        : QStringLiteral("Other request text"),
                                    {request}, QString(), c, summary));
    } else if (onApprove.isEmpty()) {
        l->addWidget(textLabel(QStringLiteral("Request needs details."), 13, QFont::Normal, c.muted, summary));
    }
    if (!card.evidence.isEmpty()) {
        m_evidence = new EvidenceWrap(card.evidence, card.id, c.text, summary);
        l->addWidget(m_evidence);
    }

    // The disclosure of the full request.
    QVBoxLayout* dl = nullptr;
    QWidget* disclosure = stack(summary, 0, &dl);
    auto* toggle = decisioncard::disclosureButton(QStringLiteral("Full request and technical details"),
                                                  sized(12, QFont::Medium), c.link, disclosure);
    // Connected to clicked, not toggled: updateDisclosure() sets the checked state from the model,
    // and that must not count as the user opening the details.
    connect(toggle, &QAbstractButton::clicked, this, [this](bool on) { setExpanded(on); });
    dl->addWidget(toggle, 0, Qt::AlignLeft);
    m_disclosure = toggle;

    QVBoxLayout* cl = nullptr;
    QWidget* inner = stack(disclosure, 0, &cl);
    cl->setContentsMargins(0, 8, 0, 0);
    if (m_options.embedded && card.createdBy)
        cl->addWidget(textLabel(QStringLiteral("Requested by: ") + *card.createdBy, 11, QFont::Normal,
                                std::nullopt, inner));
    if (m_options.embedded && card.createdBy)
        cl->addSpacing(8);
    // The card's own detail text comes first; the scope detail stands in when there is none.
    cl->addWidget(bodyView(card.detail ? *card.detail : card.scopeDetail(), inner));
    dl->addWidget(inner);
    m_disclosureContent = inner;
    l->addWidget(disclosure);
    // Takes up spare height, so a short summary stays at the top instead of spreading out.
    l->addStretch(1);
    return summary;
}

// Creates the widgets with blank status, error, hint and waiting labels; updateFooter() fills them
// and sets what is visible and enabled.
QWidget* DecisionView::buildFooter()
{
    const DecisionColors c = colors();
    QVBoxLayout* l = nullptr;
    QWidget* footer = stack(nullptr, 10, &l);

    m_status = textLabel(QString(), 12, QFont::Medium, c.muted, footer, false);
    l->addWidget(m_status);

    QColor red = m_dark ? QColor(255, 69, 58) : QColor(215, 0, 21);
    m_error = textLabel(QString(), 12, QFont::Normal, red, footer);
    l->addWidget(m_error);

    m_noteField = new QLineEdit(footer);
    m_noteField->setPlaceholderText(QStringLiteral("What should change?"));
    // The placeholder goes once something is typed: the field keeps its words.
    m_noteField->setAccessibleName(QStringLiteral("What should change?"));
    m_noteField->setFont(sized(13));
    m_noteField->setText(m_model->note());
    // textEdited reports typing but not setText(), so the text updateFooter() puts into the field
    // is not written back to the model.
    connect(m_noteField, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setNote(text); });
    l->addWidget(m_noteField);

    auto* buttons = new QWidget(footer);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* later = borderedButton(QStringLiteral("Later"), buttons);
    connect(later, &QAbstractButton::clicked, this, [this] { call(m_callbacks.onClose); });
    row->addWidget(later);
    m_later = later;
    if (m_callbacks.onDismiss) {
        auto* dismiss = borderedButton(QStringLiteral("No longer needed"), buttons);
        connect(dismiss, &QAbstractButton::clicked, this, [this] { call(m_callbacks.onDismiss); });
        row->addWidget(dismiss);
        m_dismiss = dismiss;
    }
    row->addStretch(1);
    auto* sendBack = borderedButton(QStringLiteral("Send back"), buttons);
    // Works in two steps: the first click opens the note field, the second sends the note. The
    // flag is set before the focus because its signal makes the field visible, and a hidden field
    // could not take the focus at once.
    connect(sendBack, &QAbstractButton::clicked, this, [this] {
        if (!m_model->sendingBack()) {
            m_model->setSendingBack(true);
            if (m_noteField)
                m_noteField->setFocus();
        } else {
            call(m_callbacks.onSendBack);
        }
    });
    row->addWidget(sendBack);
    m_sendBack = sendBack;
    auto* approve = decisioncard::approveButton(buttons);
    connect(approve, &QAbstractButton::clicked, this, [this] { call(m_callbacks.onApprove); });
    row->addWidget(approve);
    m_approve = approve;
    l->addWidget(buttons);

    m_hint = textLabel(QString(), 11, QFont::Normal, c.muted, footer, false);
    l->addWidget(m_hint);

    auto* bottom = new QWidget(footer);
    auto* brow = new QHBoxLayout(bottom);
    brow->setContentsMargins(0, 0, 0, 0);
    // An embedded card has no browser link, and updateFooter() uses its absence to decide whether
    // the bottom row is worth showing.
    if (!m_options.embedded) {
        auto* open = textButton(QStringLiteral("Open in browser"), sized(11), c.link, bottom);
        connect(open, &QAbstractButton::clicked, this, [this] { call(m_callbacks.onOpenApprovalsPage); });
        brow->addWidget(open);
        m_openInBrowser = open;
    }
    brow->addStretch(1);
    m_waiting = textLabel(QString(), 11, QFont::Normal, c.muted, bottom, false);
    m_waiting->setWordWrap(false);
    brow->addWidget(m_waiting);
    l->addWidget(bottom);
    m_bottomRow = bottom;
    return footer;
}

QWidget* DecisionView::buildEmpty(const DecisionViewModel::Empty& phase)
{
    // The names bind by position, so a member added to or moved within Empty must be matched here
    // and in the braces that create it.
    const auto& [message, waitingCount, showClose, unsentNote, outcomeUnknown] = phase;
    auto* root = new QWidget;
    auto* l = new QVBoxLayout(root);
    l->setContentsMargins(20, 20, 20, 20);
    l->setSpacing(14);
    l->addStretch(1);
    QLabel* text = textLabel(message, 16, QFont::Medium, std::nullopt, root);
    text->setAlignment(Qt::AlignHCenter);
    l->addWidget(text);
    // With a count of 3 this reads "3 more waiting"; zero adds no line.
    if (waitingCount >= 1) {
        m_waiting = textLabel(QString::number(waitingCount) + QStringLiteral(" more waiting"), 12, QFont::Normal,
                              colors().muted, root, false);
        m_waiting->setAlignment(Qt::AlignHCenter);
        l->addWidget(m_waiting);
    }
    // Shown whenever the action's answer was lost, with or without a note. The same flag goes to
    // the note box, so that its wording can fit.
    if (outcomeUnknown) {
        QLabel* unknown = textLabel(VantleAPIError::outcomeUnknown().errorDescription(), 12, QFont::Normal,
                                    colors().muted, root);
        unknown->setAlignment(Qt::AlignHCenter);
        unknown->setObjectName(QStringLiteral("decision-outcome-unknown"));
        l->addWidget(unknown);
    }
    if (!unsentNote.isEmpty())
        l->addWidget(unsentNoteBox(unsentNote, QStringLiteral("decision"), sized(13), sized(11), colors().muted, root,
                                   outcomeUnknown));
    if (showClose) {
        auto* close = borderedButton(QStringLiteral("Close"), root);
        connect(close, &QAbstractButton::clicked, this, [this] { call(m_callbacks.onClose); });
        l->addWidget(close, 0, Qt::AlignHCenter);
        // The Close button takes the Later button's place here, as both call onClose.
        m_later = close;
    }
    l->addStretch(1);
    return root;
}

// Offers the approvals page as the way on. There is no Close button, but the Escape shortcut
// belongs to the view itself and still works.
QWidget* DecisionView::buildError(const QString& message)
{
    auto* root = new QWidget;
    auto* l = new QVBoxLayout(root);
    l->setContentsMargins(20, 20, 20, 20);
    l->setSpacing(10);
    l->addStretch(1);
    QLabel* text = textLabel(message, 14, QFont::Normal, std::nullopt, root);
    text->setAlignment(Qt::AlignHCenter);
    l->addWidget(text);
    auto* open = textButton(QStringLiteral("Open Approvals page"), sized(13), Brand::accessiblePurple(), root);
    connect(open, &QAbstractButton::clicked, this, [this] { call(m_callbacks.onOpenApprovalsPage); });
    l->addWidget(open, 0, Qt::AlignHCenter);
    m_openInBrowser = open;
    l->addStretch(1);
    return root;
}

// Gives the first reason that applies, in order: preview, missing details, details not yet opened.
// The last two match the conditions that disable Approve in updateFooter(), and the two places
// must be changed together.
QString DecisionView::hintText() const
{
    const ApprovalCard* card = m_model->shownCard();
    if (!card)
        return {};
    if (m_options.previewOnly)
        return QStringLiteral("Synthetic preview \u00B7 decisions disabled");
    if (!DecisionNavigation::approvalRequest(*card))
        return QStringLiteral("Request needs details before you can approve it.");
    if (card->needsDetailReview() && !m_model->detailsReviewed())
        return QStringLiteral("Open the full request before approving.");
    return {};
}

void DecisionView::updateFooter()
{
    const ApprovalCard* card = m_model->shownCard();
    // Both tests are needed: the model may already hold a card before the footer for it has been
    // built.
    if (!card || !m_approve)
        return;
    const DecisionColors c = colors();
    const DecisionViewModel& m = *m_model;
    const bool decided = m.confirmation().has_value();

    if (m_status) {
        QPalette p = m_status->palette();
        if (decided) {
            m_status->setText(*m.confirmation());
            m_status->setFont(sized(12, QFont::DemiBold));
            p.setColor(QPalette::WindowText, c.text);
        } else {
            m_status->setText(QStringLiteral("Waiting for your decision"));
            m_status->setFont(sized(12, QFont::Medium));
            p.setColor(QPalette::WindowText, c.muted);
        }
        m_status->setPalette(p);
    }
    if (m_error) {
        m_error->setText(m.actionError().value_or(QString()));
        m_error->setVisible(m.actionError().has_value());
    }
    if (m_noteField) {
        // Typing sets the note, whose signal leads straight back here. The texts are then equal
        // and setText() is skipped; calling it would move the cursor to the end at each keystroke.
        if (m_noteField->text() != m.note())
            m_noteField->setText(m.note());
        m_noteField->setVisible(m.sendingBack());
        // Locked while submitting, so the field keeps showing the text that was sent.
        steady::setEnabledInPlace(m_noteField, !m.isSubmitting(), this);
    }

    // A control that waits keeps the focus on the card: Qt would hand it to
    // the next control, scrolling the details.
    const bool blocked = m_options.previewOnly || m.isSubmitting() || decided;
    // A typed note turns this button off as well, so dismissing cannot discard words the user has
    // written.
    if (m_dismiss)
        steady::setEnabledInPlace(m_dismiss,
                                  !blocked && !m.hasTypedNote() && DecisionNavigation::dismissRequest(*card), this);
    if (m_sendBack) {
        m_sendBack->setText(m.sendingBack() ? QStringLiteral("Send note") : QStringLiteral("Send back"));
        // With the field closed an empty note is no obstacle, because the click merely opens it.
        // Once it is open, a note such as two spaces trims to nothing and keeps "Send note"
        // disabled.
        steady::setEnabledInPlace(m_sendBack, !blocked && !(m.sendingBack() && m.note().trimmed().isEmpty()), this);
    }
    // Approve needs a card that yields an approval request and, where the details call for review,
    // that they have been opened.
    steady::setEnabledInPlace(m_approve,
                              !blocked && DecisionNavigation::approvalRequest(*card)
                                  && (!card->needsDetailReview() || m.detailsReviewed()),
                              this);
    if (m_hint) {
        const QString hint = hintText();
        if (hint.isEmpty() && !m_hint->isHidden() && !m_hint->text().isEmpty()) {
            // The hint's room stays when it goes (the details were opened):
            // the buttons above must not move under a pointer on its way to
            // Approve.
            const int height = m_hint->isVisible() && m_hint->width() > 0 ? m_hint->heightForWidth(m_hint->width())
                                                                           : m_hint->sizeHint().height();
            // Measured before the text is cleared below, since an empty label would give too small
            // a height. The minimum height and the size policy then hold the room until the footer
            // is rebuilt.
            m_hint->setMinimumHeight(std::max(height, 0));
            QSizePolicy policy = m_hint->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            m_hint->setSizePolicy(policy);
        }
        m_hint->setText(hint);
        m_hint->setVisible(!hint.isEmpty());
    }
    if (m_waiting) {
        m_waiting->setText(m.otherWaitingCount() >= 1
                               ? QString::number(m.otherWaitingCount()) + QStringLiteral(" more waiting")
                               : QString());
    }
    // With nothing in it (the embedded card has no "Open in browser"), the
    // bottom row would only take height from the detail area.
    if (m_bottomRow)
        m_bottomRow->setVisible(!m_openInBrowser.isNull() || m.otherWaitingCount() >= 1);
}

// Each model call reaches the widgets through its signal before the next line runs, so the details
// are already visible when the scrolling below measures them.
void DecisionView::setExpanded(bool expanded)
{
    // Opening marks the request as reviewed for good; closing only closes.
    m_model->setDetailsExpanded(expanded);
    if (expanded)
        m_model->setDetailsReviewed(true);
    // What just opened may lie below the fold (an error line and the note
    // field take room): its toggle and as much of it as fits come into view.
    // The area takes the summary's new height first; scrolled before that,
    // the range would still end where the closed summary did.
    if (expanded) {
        if (auto* area = qobject_cast<QScrollArea*>(m_detailArea.data()); area && m_disclosure) {
            if (QWidget* summary = area->widget(); summary && summary->layout())
                summary->layout()->activate();
            // Sent, not posted, so the area handles its new size before the next lines scroll.
            QEvent relayout(QEvent::LayoutRequest);
            QCoreApplication::sendEvent(area, &relayout);
            if (m_disclosureContent)
                area->ensureWidgetVisible(m_disclosureContent, 0, 0);
            // The toggle comes last so that it wins when both do not fit: with details taller than
            // the area, the view ends with the toggle in sight and the text starting below it.
            area->ensureWidgetVisible(m_disclosure, 0, 0);
        }
    }
}

// Brings the toggle and the details into line with the model, after a rebuild as well as after a
// click. The parts are null outside the card phase.
void DecisionView::updateDisclosure()
{
    if (!m_disclosure || !m_disclosureContent)
        return;
    const bool open = m_model->detailsExpanded();
    if (m_disclosure->isChecked() != open)
        m_disclosure->setChecked(open);
    m_disclosure->update();
    m_disclosureContent->setVisible(open);
}

} // namespace vantle
