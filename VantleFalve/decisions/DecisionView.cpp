#include "VantleFalve/decisions/DecisionView.h"

#include "VantleFalve/client/ActivityDate.h"
#include "VantleFalve/client/AppRenderMode.h"
#include "VantleFalve/decisions/DecisionViewModel.h"
#include "VantleFalve/decisions/EvidenceChips.h"
#include "VantleFalve/picker/PickerStyle.h"
#include "VantleFalve/update/VantleBundleLocation.h"
#include "platform/ImageFiles.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace vantle {

// ---- Brand ----

namespace Brand {
QColor lime() { return QColor::fromRgbF(0.8431f, 0.9804f, 0.3176f); }
QColor purple() { return QColor::fromRgbF(0.6431f, 0.4745f, 1.0f); }
QColor accessiblePurple() { return QColor::fromRgbF(0.3882f, 0.1882f, 0.7098f); }
QColor ink() { return QColor::fromRgbF(0.0941f, 0.0941f, 0.1059f); }
QColor paper() { return QColor::fromRgbF(0.9804f, 0.9804f, 0.9804f); }
} // namespace Brand

DecisionColors DecisionColors::forScheme(bool dark)
{
    DecisionColors c;
    c.text = dark ? Brand::paper() : Brand::ink();
    c.muted = c.text;
    c.muted.setAlphaF(0.6f);
    c.background = dark ? Brand::ink() : Brand::paper();
    c.link = dark ? Brand::purple() : Brand::accessiblePurple();
    return c;
}

// ---- DecisionHeader ----

QString DecisionHeader::agentName(const QString& createdBy)
{
    const QStringList pieces = createdBy.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (!pieces.isEmpty()) {
        const QString key = pieces.first().toLower();
        if (key == QLatin1String("codex"))
            return QStringLiteral("Codex");
        if (key == QLatin1String("claude"))
            return QStringLiteral("Claude");
        if (key == QLatin1String("gemini"))
            return QStringLiteral("Gemini");
        if (key == QLatin1String("kimi"))
            return QStringLiteral("Kimi");
    }
    return createdBy;
}

QString DecisionHeader::age(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("just now");
    if (seconds < 3600)
        return QString::number(seconds / 60) + QStringLiteral(" m ago");
    if (seconds < 86400)
        return QString::number(seconds / 3600) + QStringLiteral(" h ago");
    if (seconds < 604800)
        return QString::number(seconds / 86400) + QStringLiteral(" d ago");
    return QString::number(seconds / 604800) + QStringLiteral(" w ago");
}

QString DecisionHeader::metaLine(const ApprovalCard& card, const std::optional<QString>& projectLabel,
                                 const QDateTime& now)
{
    QStringList parts{projectLabel ? *projectLabel : card.lane};
    if (card.createdBy && !card.createdBy->isEmpty())
        parts << QStringLiteral("from ") + agentName(*card.createdBy);
    if (card.createdAt) {
        if (const auto created = ActivityDate::parse(*card.createdAt)) {
            // Whole seconds towards zero; anything under a minute, the future
            // included, is "just now".
            const qint64 ms = created->msecsTo(now);
            parts << age(ms / 1000);
        }
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

const QImage& DecisionHeader::markImage()
{
    static const QImage image = [] {
        const QString bundle = VantleBundleLocation::mainBundlePath();
        const QString resources = bundle.endsWith(QLatin1String(".app"))
            ? bundle + QStringLiteral("/Contents/Resources")
            : QCoreApplication::applicationDirPath();
        return readImageFile(resources + QStringLiteral("/VantleMark.png"));
    }();
    return image;
}

// ---- DecisionBody ----

namespace {

// Space separators (Zs) and the tab; line breaks, a carriage return among
// them, stay.
bool isBodyBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimBodyLine(const QString& line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isBodyBlank(line[start]))
        ++start;
    while (end > start && isBodyBlank(line[end - 1]))
        --end;
    return line.mid(start, end - start);
}

} // namespace

QList<DecisionBody::DetailLine> DecisionBody::parse(const QString& text)
{
    using Kind = DetailLine::Kind;
    QList<DetailLine> lines;
    if (text.isEmpty())
        return lines;
    static const QRegularExpression numbered(QStringLiteral("^\\d+\\.\\s+"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    for (const QString& piece : text.split(QLatin1Char('\n'))) {
        const QString trimmed = trimBodyLine(piece);
        if (trimmed.isEmpty()) {
            lines << DetailLine{Kind::Blank, {}};
        } else if (const QRegularExpressionMatch m = numbered.match(trimmed); m.hasMatch()) {
            lines << DetailLine{Kind::ListItem, trimmed.mid(m.capturedLength())};
        } else if (trimmed.startsWith(QLatin1String("- "))) {
            lines << DetailLine{Kind::ListItem, trimmed.mid(2)};
        } else {
            lines << DetailLine{Kind::Paragraph, trimmed};
        }
    }
    return lines;
}

// ---- small widgets of the card ----

namespace {

QFont sized(int px, QFont::Weight weight = QFont::Normal)
{
    return PickerStyle::font(px, weight);
}

QLabel* textLabel(const QString& text, int px, QFont::Weight weight, const std::optional<QColor>& color,
                  QWidget* parent, bool selectable = true)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setFont(sized(px, weight));
    if (color) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, *color);
        p.setColor(QPalette::Text, *color);
        label->setPalette(p);
    }
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The same with `extra` points between wrapped lines. The text is escaped
// and shown as written (white space kept); only the spacing is markup. The
// plain text stays in the "plainText" property.
QLabel* spacedLabel(const QString& text, int px, QFont::Weight weight, int extra, QWidget* parent)
{
    QLabel* label = textLabel(QString(), px, weight, std::nullopt, parent);
    label->setTextFormat(Qt::RichText);
    label->setText(QStringLiteral("<div style=\"white-space: pre-wrap; line-height: %1px; "
                                  "-qt-line-height-type: line-distance;\">%2</div>")
                       .arg(extra)
                       .arg(text.toHtmlEscaped()));
    label->setProperty("plainText", text);
    return label;
}

// A filled circle, padded at the top so it sits beside the first text line.
class Dot final : public QWidget {
public:
    Dot(int diameter, int topPadding, QColor color, QWidget* parent)
        : QWidget(parent), m_diameter(diameter), m_top(topPadding), m_color(std::move(color))
    {
        setFixedSize(diameter, diameter + topPadding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(QRectF(0, m_top, m_diameter, m_diameter));
    }

private:
    int m_diameter;
    int m_top;
    QColor m_color;
};

// A one-point rule in the text colour at low opacity.
class Divider final : public QWidget {
public:
    Divider(QColor color, QWidget* parent) : QWidget(parent), m_color(std::move(color)) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_color); }

private:
    QColor m_color;
};

// A borderless button drawn as text in one colour.
class TextButton final : public QAbstractButton {
public:
    TextButton(const QString& text, const QFont& font, QColor color, QWidget* parent)
        : QAbstractButton(parent), m_color(std::move(color))
    {
        setText(text);
        setFont(font);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF m(font());
        return QSize(qCeil(m.horizontalAdvance(text())) + 4, qCeil(m.height()) + 4);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        QColor c = m_color;
        if (isDown())
            c.setAlphaF(0.6f);
        p.setPen(c);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
        if (hasFocus() || underMouse()) {
            const QFontMetrics m(font());
            const qreal y = height() / 2.0 + m.ascent() / 2.0 + 1.5;
            p.drawLine(QPointF(2, y), QPointF(width() - 2, y));
        }
    }

private:
    QColor m_color;
};

// "Approve": ink on a lime rounded rectangle.
class ApproveButton final : public QAbstractButton {
public:
    explicit ApproveButton(QWidget* parent) : QAbstractButton(parent)
    {
        setText(QStringLiteral("Approve"));
        setFont(sized(13, QFont::Bold));
        setAccessibleName(QStringLiteral("Approve this request"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics m(font());
        return QSize(m.horizontalAdvance(text()) + 32, m.height() + 14);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        if (!isEnabled())
            p.setOpacity(0.45);
        QColor fill = Brand::lime();
        if (isDown())
            fill = fill.darker(115);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
        if (hasFocus()) {
            p.setPen(QPen(Brand::ink(), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
        }
        p.setPen(Brand::ink());
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
};

// The disclosure's label: a chevron that turns down when open, then the
// text, both in the link colour, flush with the leading edge.
class DisclosureButton final : public QAbstractButton {
public:
    DisclosureButton(const QString& text, const QFont& font, QColor color, QWidget* parent)
        : QAbstractButton(parent), m_color(std::move(color))
    {
        setText(text);
        setFont(font);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF m(font());
        return QSize(14 + qCeil(m.horizontalAdvance(text())) + 2, qCeil(m.height()) + 6);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        QPen pen(m_color, 1.4);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        const QPointF c(4.5, height() / 2.0);
        if (isChecked())
            p.drawPolyline(QList<QPointF>{c + QPointF(-3, -1.5), c + QPointF(0, 1.5), c + QPointF(3, -1.5)});
        else
            p.drawPolyline(QList<QPointF>{c + QPointF(-1.5, -3), c + QPointF(1.5, 0), c + QPointF(-1.5, 3)});
        p.setFont(font());
        p.drawText(QRectF(14, 0, width() - 14, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   text());
        if (hasFocus()) {
            QColor focus = m_color;
            focus.setAlphaF(0.5f);
            p.setPen(QPen(focus, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        }
    }

private:
    QColor m_color;
};

// A bordered push button as wide as its label plus a little room (the
// style's own minimum width would crowd the row in a narrow card).
class BorderedButton final : public QPushButton {
public:
    BorderedButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
    {
        setFont(sized(13));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics m(font());
        return QSize(m.horizontalAdvance(text()) + 22, std::max(QPushButton::sizeHint().height(), m.height() + 12));
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

QPushButton* borderedButton(const QString& text, QWidget* parent)
{
    return new BorderedButton(text, parent);
}

// The indeterminate progress indicator of the loading phase.
class Spinner final : public QWidget {
public:
    Spinner(QColor color, QWidget* parent) : QWidget(parent), m_color(std::move(color))
    {
        setFixedSize(28, 28);
        m_timer.setInterval(80);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_phase = (m_phase + 1) % 12;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override
    {
        if (!AppRenderMode::isPreviewRender())
            m_timer.start();
    }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        PickerIcons::drawSpinner(p, QRectF(rect()), m_color, m_phase);
    }

private:
    QColor m_color;
    QTimer m_timer;
    int m_phase = 0;
};

// The detail area of a preview render: the summary at the top, 360 points
// high, whatever does not fit cut off.
class ClipBox final : public QWidget {
public:
    ClipBox(QWidget* child, int height, QWidget* parent) : QWidget(parent), m_child(child)
    {
        child->setParent(this);
        setFixedHeight(height);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const int w = width();
        const int h = m_child->hasHeightForWidth() ? m_child->heightForWidth(w) : m_child->sizeHint().height();
        m_child->setGeometry(0, 0, w, std::max(h, m_child->minimumSizeHint().height()));
    }

private:
    QWidget* m_child;
};

// A vertical stack of widgets whose height follows its width (wrapped text).
QWidget* stack(QWidget* parent, int spacing, QVBoxLayout** layoutOut = nullptr)
{
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    if (layoutOut)
        *layoutOut = l;
    return w;
}

QWidget* bulletRow(const QString& text, int dotSize, int dotTop, const QColor& dotColor, int px, int extra,
                   QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    l->addWidget(new Dot(dotSize, dotTop, dotColor, row), 0, Qt::AlignTop);
    l->addWidget(spacedLabel(text, px, QFont::Normal, extra, row), 1, Qt::AlignTop);
    return row;
}

QWidget* summarySection(const QString& title, const QStringList& items, const QString& emptyText,
                        const DecisionColors& colors, QWidget* parent)
{
    QVBoxLayout* l = nullptr;
    QWidget* section = stack(parent, 7, &l);
    l->addWidget(textLabel(title, 13, QFont::DemiBold, std::nullopt, section));
    if (items.isEmpty()) {
        l->addWidget(textLabel(emptyText, 13, QFont::Normal, colors.muted, section));
        return section;
    }
    const QColor dot = title == QLatin1String("Already done") ? Brand::purple() : Brand::lime();
    for (const QString& item : items)
        l->addWidget(bulletRow(item, 5, 6, dot, 14, 3, section));
    return section;
}

QWidget* bodyView(const QString& detail, QWidget* parent)
{
    QVBoxLayout* l = nullptr;
    QWidget* body = stack(parent, 8, &l);
    for (const DecisionBody::DetailLine& line : DecisionBody::parse(detail)) {
        switch (line.kind) {
        case DecisionBody::DetailLine::Kind::Paragraph:
            l->addWidget(spacedLabel(line.text, 14, QFont::Normal, 4, body));
            break;
        case DecisionBody::DetailLine::Kind::ListItem:
            l->addWidget(bulletRow(line.text, 6, 5, Brand::lime(), 14, 4, body));
            break;
        case DecisionBody::DetailLine::Kind::Blank: {
            auto* space = new QWidget(body);
            space->setFixedHeight(6);
            l->addWidget(space);
            break;
        }
        }
    }
    return body;
}

QPalette cardPalette(const QPalette& base, const DecisionColors& colors, bool dark)
{
    QPalette p = base;
    const QColor field = dark ? QColor(0x26, 0x26, 0x29) : QColor(0xff, 0xff, 0xff);
    const QColor button = dark ? QColor(0x2e, 0x2e, 0x32) : QColor(0xe9, 0xe9, 0xeb);
    QColor disabledText = colors.text;
    disabledText.setAlphaF(0.35f);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, colors.background);
        p.setColor(group, QPalette::WindowText, disabled ? disabledText : colors.text);
        p.setColor(group, QPalette::Text, disabled ? disabledText : colors.text);
        p.setColor(group, QPalette::ButtonText, disabled ? disabledText : colors.text);
        p.setColor(group, QPalette::Base, field);
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::PlaceholderText, colors.muted);
        p.setColor(group, QPalette::Link, colors.link);
        p.setColor(group, QPalette::Highlight, Brand::accessiblePurple());
        p.setColor(group, QPalette::HighlightedText, Brand::paper());
    }
    return p;
}

} // namespace

// ---- DecisionView ----

DecisionView::DecisionView(DecisionViewModel* model, Callbacks callbacks, Options options, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_callbacks(std::move(callbacks))
    , m_options(std::move(options))
{
    setAttribute(Qt::WA_StyledBackground, false);
    m_dark = detectDark();
    m_rootLayout = new QVBoxLayout(this);
    m_rootLayout->setContentsMargins(0, 0, 0, 0);
    m_rootLayout->setSpacing(0);
    if (!m_options.embedded)
        setMinimumSize(520, 560);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { call(m_callbacks.onClose); });

    connect(model, &DecisionViewModel::phaseChanged, this, &DecisionView::rebuild);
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
    return palette().color(QPalette::Window).lightnessF() < 0.5;
}

void DecisionView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        const bool dark = detectDark();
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

void DecisionView::call(const std::function<void()>& callback)
{
    if (callback)
        callback();
}

void DecisionView::clearParts()
{
    m_later = m_dismiss = m_sendBack = m_approve = m_disclosure = m_openInBrowser = nullptr;
    m_status = m_error = m_hint = m_waiting = nullptr;
    m_noteField = nullptr;
    m_detailArea = m_disclosureContent = m_bottomRow = nullptr;
    m_evidence = nullptr;
}

void DecisionView::rebuild()
{
    // The old content may hold the button whose click led here: it goes
    // later, not now.
    if (m_content) {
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
                content = buildEmpty(phase.message, phase.waitingCount, phase.showClose);
            } else if constexpr (std::is_same_v<T, DecisionViewModel::Error>) {
                content = buildError(phase.message);
            } else {
                content = new QWidget;
                auto* l = new QVBoxLayout(content);
                l->addWidget(new Spinner(c.muted, content), 0, Qt::AlignCenter);
            }
        },
        m_model->phase());
    content->setPalette(cardPalette(palette(), c, m_dark));
    content->setAutoFillBackground(false);
    m_content = content;
    m_rootLayout->addWidget(content);
    updateFooter();
    updateDisclosure();
}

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
    l->addWidget(new Divider(rule, root));

    QWidget* summary = buildSummary(card);
    if (AppRenderMode::isPreviewRender()) {
        m_detailArea = new ClipBox(summary, 360, root);
        l->addWidget(m_detailArea);
    } else {
        auto* scroll = new QScrollArea(root);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setWidget(summary);
        summary->setAutoFillBackground(false);
        m_detailArea = scroll;
        l->addWidget(scroll, 1);
    }
    l->addWidget(new Divider(rule, root));
    l->addWidget(buildFooter());
    return root;
}

QWidget* DecisionView::buildHeader(const ApprovalCard& card)
{
    QVBoxLayout* l = nullptr;
    QWidget* header = stack(nullptr, 8, &l);
    if (!m_options.embedded) {
        auto* brand = new QWidget(header);
        auto* row = new QHBoxLayout(brand);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(7);
        if (const QImage& mark = DecisionHeader::markImage(); !mark.isNull()) {
            auto* image = new QLabel(brand);
            const qreal dpr = devicePixelRatioF() > 1 ? devicePixelRatioF() : 2.0;
            QPixmap pixmap = QPixmap::fromImage(
                mark.scaled(int(20 * dpr), int(20 * dpr), Qt::KeepAspectRatio, Qt::SmoothTransformation));
            pixmap.setDevicePixelRatio(dpr);
            image->setPixmap(pixmap);
            image->setFixedSize(20, 20);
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
    l->addWidget(textLabel(DecisionHeader::metaLine(card, m_options.projectLabel, QDateTime::currentDateTimeUtc()),
                           12, QFont::Normal, colors().muted, header));
    return header;
}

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
    auto* toggle = new DisclosureButton(QStringLiteral("Full request and technical details"),
                                        sized(12, QFont::Medium), c.link, disclosure);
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
    cl->addWidget(bodyView(card.detail ? *card.detail : card.scopeDetail(), inner));
    dl->addWidget(inner);
    m_disclosureContent = inner;
    l->addWidget(disclosure);
    l->addStretch(1);
    return summary;
}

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
    m_noteField->setFont(sized(13));
    m_noteField->setText(m_model->note());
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
    auto* approve = new ApproveButton(buttons);
    connect(approve, &QAbstractButton::clicked, this, [this] { call(m_callbacks.onApprove); });
    row->addWidget(approve);
    m_approve = approve;
    l->addWidget(buttons);

    m_hint = textLabel(QString(), 11, QFont::Normal, c.muted, footer, false);
    l->addWidget(m_hint);

    auto* bottom = new QWidget(footer);
    auto* brow = new QHBoxLayout(bottom);
    brow->setContentsMargins(0, 0, 0, 0);
    if (!m_options.embedded) {
        auto* open = new TextButton(QStringLiteral("Open in browser"), sized(11), c.link, bottom);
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

QWidget* DecisionView::buildEmpty(const QString& message, int waitingCount, bool showClose)
{
    auto* root = new QWidget;
    auto* l = new QVBoxLayout(root);
    l->setContentsMargins(20, 20, 20, 20);
    l->setSpacing(14);
    l->addStretch(1);
    QLabel* text = textLabel(message, 16, QFont::Medium, std::nullopt, root);
    text->setAlignment(Qt::AlignHCenter);
    l->addWidget(text);
    if (waitingCount >= 1) {
        m_waiting = textLabel(QString::number(waitingCount) + QStringLiteral(" more waiting"), 12, QFont::Normal,
                              colors().muted, root, false);
        m_waiting->setAlignment(Qt::AlignHCenter);
        l->addWidget(m_waiting);
    }
    if (showClose) {
        auto* close = borderedButton(QStringLiteral("Close"), root);
        connect(close, &QAbstractButton::clicked, this, [this] { call(m_callbacks.onClose); });
        l->addWidget(close, 0, Qt::AlignHCenter);
        m_later = close;
    }
    l->addStretch(1);
    return root;
}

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
    auto* open = new TextButton(QStringLiteral("Open Approvals page"), sized(13), Brand::accessiblePurple(), root);
    connect(open, &QAbstractButton::clicked, this, [this] { call(m_callbacks.onOpenApprovalsPage); });
    l->addWidget(open, 0, Qt::AlignHCenter);
    m_openInBrowser = open;
    l->addStretch(1);
    return root;
}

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
        if (m_noteField->text() != m.note())
            m_noteField->setText(m.note());
        m_noteField->setVisible(m.sendingBack());
        m_noteField->setEnabled(!m.isSubmitting());
    }

    const bool blocked = m_options.previewOnly || m.isSubmitting() || decided;
    if (m_dismiss)
        m_dismiss->setEnabled(!blocked && !m.hasTypedNote() && DecisionNavigation::dismissRequest(*card));
    if (m_sendBack) {
        m_sendBack->setText(m.sendingBack() ? QStringLiteral("Send note") : QStringLiteral("Send back"));
        m_sendBack->setEnabled(!blocked && !(m.sendingBack() && m.note().trimmed().isEmpty()));
    }
    m_approve->setEnabled(!blocked && DecisionNavigation::approvalRequest(*card)
                          && (!card->needsDetailReview() || m.detailsReviewed()));
    if (m_hint) {
        const QString hint = hintText();
        if (hint.isEmpty() && !m_hint->isHidden() && !m_hint->text().isEmpty()) {
            // The hint's room stays when it goes (the details were opened):
            // the buttons above must not move under a pointer on its way to
            // Approve.
            const int height = m_hint->isVisible() && m_hint->width() > 0 ? m_hint->heightForWidth(m_hint->width())
                                                                           : m_hint->sizeHint().height();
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

void DecisionView::setExpanded(bool expanded)
{
    // Opening marks the request as reviewed for good; closing only closes.
    m_model->setDetailsExpanded(expanded);
    if (expanded)
        m_model->setDetailsReviewed(true);
}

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
