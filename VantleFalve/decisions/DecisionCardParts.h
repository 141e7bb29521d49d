#pragma once
// The decision card's small widgets: sized labels, the stacks of its summary
// and request text, the colours of its palette, and its buttons, divider,
// spinner and the clipped detail area of a preview render. Text is shown as
// written; only the spacing of a spaced label is markup.

#include "VantleFalve/decisions/DecisionCardRules.h"
#include "VantleFalve/look/DecisionColors.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>

#include <optional>

class QAbstractButton;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace vantle::decisioncard {

// The app's font at `px` pixels.
QFont sized(int px, QFont::Weight weight = QFont::Normal);

// Plain text, wrapped, in `color` when given; selectable unless told not.
QLabel* textLabel(const QString& text, int px, QFont::Weight weight, const std::optional<QColor>& color,
                  QWidget* parent, bool selectable = true);

// The same with `extra` points between wrapped lines; the plain text stays in
// the "plainText" property.
QLabel* spacedLabel(const QString& text, int px, QFont::Weight weight, int extra, QWidget* parent);

// A vertical stack of widgets whose height follows its width (wrapped text).
QWidget* stack(QWidget* parent, int spacing, QVBoxLayout** layoutOut = nullptr);

// A titled list of the summary, dotted in lime (purple for "Already done"),
// or `emptyText` in the muted colour when there are no items.
QWidget* summarySection(const QString& title, const QStringList& items, const QString& emptyText,
                        const DecisionColors& colors, QWidget* parent);

// The full request text by its line rules (DecisionBody).
QWidget* bodyView(const QString& detail, QWidget* parent);

// `base` with the card's colours in every colour group.
QPalette cardPalette(const QPalette& base, const DecisionColors& colors, bool dark);

// A bordered push button as wide as its label plus a little room.
QPushButton* borderedButton(const QString& text, QWidget* parent);

// A borderless button drawn as text in one colour.
QAbstractButton* textButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent);

// "Approve": ink on a lime rounded rectangle.
QAbstractButton* approveButton(QWidget* parent);

// The disclosure's checkable label: a chevron, then the text.
QAbstractButton* disclosureButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent);

// A note that could not be sent, so that it is never dropped unseen: the
// heading in `headingColor` ("Your note was not sent", or only "Your note"
// when the server may have received it), the note (selectable) and a "Copy
// note" button that puts it on the clipboard, centred. The heading, the
// note's label and the button are named `<name>-note-heading`,
// `<name>-unsent-note` and `<name>-copy-note`.
QWidget* unsentNoteBox(const QString& note, const QString& name, const QFont& textFont, const QFont& headingFont,
                       const QColor& headingColor, QWidget* parent = nullptr, bool outcomeUnknown = false);

// A one-point rule.
QWidget* divider(const QColor& color, QWidget* parent);

// The indeterminate progress indicator of the loading phase (still in a
// preview render).
QWidget* spinner(const QColor& color, QWidget* parent);

// `child` at the top of a box `height` high, whatever does not fit cut off.
QWidget* clipBox(QWidget* child, int height, QWidget* parent);

} // namespace vantle::decisioncard
