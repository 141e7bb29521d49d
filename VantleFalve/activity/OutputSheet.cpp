/*
 * Keeps a dialog in step with the view model's output preview. present compares what the model
 * holds now with what it stored last time; only on a difference does it empty the body and fill it
 * with progress, an error, an image or text. dismiss clears the shown flag, so the next present
 * builds the body again even when nothing changed.
 */
#include "VantleFalve/activity/OutputSheet.h"

#include "VantleFalve/activity/ActivityParts.h"
#include "VantleFalve/activity/ActivityViewModel.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantle {

using namespace activityparts;

OutputSheet::OutputSheet(ActivityViewModel* model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_model(model)
{
    setWindowModality(Qt::WindowModal);
    setFixedSize(520, 420);
    setWindowTitle(QStringLiteral("Output"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);
    auto* header = new QHBoxLayout();
    m_title = makeLabel(QString(), 15, QFont::DemiBold, this);
    header->addWidget(m_title, 1);
    auto* done = borderedButton(QStringLiteral("Done"), 12, this);
    // Done hides the dialog but leaves m_shown set, so a later present with an unchanged preview
    // shows the old body again.
    connect(done, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(done);
    column->addLayout(header);
    column->addWidget(new Divider(this));
    m_body = new QWidget(this);
    new QVBoxLayout(m_body);
    m_body->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_body, 1);
}

void OutputSheet::dismiss()
{
    m_shown = false;
    if (isVisible())
        hide();
}

void OutputSheet::present(const QString& title, const QString& paletteKey, const QColor& errorColor)
{
    m_title->setText(title.isEmpty() ? QStringLiteral("Output") : title);
    // A missing error is written as U+001F to differ from an empty error text. The image counts by
    // its cacheKey, so no pixels are compared.
    const QString state = QString::number(m_model->loadingOutput()) + QLatin1Char('|')
                          + m_model->outputError().value_or(QStringLiteral("\x1f")) + QLatin1Char('|')
                          + QString::number(m_model->outputImage().cacheKey()) + QLatin1Char('|') + paletteKey;
    const bool same = m_shown && state == m_state && m_text == m_model->outputText();
    m_shown = true;
    m_state = state;
    m_text = m_model->outputText();
    if (same) {
        if (!isVisible())
            show();
        return;
    }
    QLayout* body = m_body->layout();
    // takeAt hands over the layout item but not its widget, so both are released here: the item at
    // once, the widget when control is back in the event loop. A stretch has no widget.
    while (QLayoutItem* old = body->takeAt(0)) {
        if (QWidget* w = old->widget())
            w->deleteLater();
        delete old;
    }
    // Loading wins over an error, an error over an image, and text is what remains.
    if (m_model->loadingOutput()) {
        auto* bar = new QProgressBar(m_body);
        // A minimum and maximum of 0 turn the bar into a busy indicator.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        body->addWidget(bar);
        body->addWidget(makeLabel(QStringLiteral("Loading output\u2026"), 12, QFont::Normal, m_body));
        static_cast<QVBoxLayout*>(body)->addStretch(1);
    } else if (const auto& error = m_model->outputError()) {
        auto* text = makeLabel(*error, 12, QFont::Normal, m_body, true);
        setForeground(text, errorColor);
        body->addWidget(text);
        static_cast<QVBoxLayout*>(body)->addStretch(1);
    } else if (!m_model->outputImage().isNull()) {
        body->addWidget(new FittedImage(m_model->outputImage(), m_body));
    } else {
        auto* text = new QPlainTextEdit(m_body);
        text->setReadOnly(true);
        text->setPlainText(m_model->outputText().value_or(QString()));
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(12);
        text->setFont(mono);
        body->addWidget(text);
    }
    if (!isVisible())
        show();
}

} // namespace vantle
