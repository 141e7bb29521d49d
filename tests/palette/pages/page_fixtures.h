#pragma once
// A page's controls made plainly, without the palette's delegate: ordinary
// Qt widgets in the shapes the window's factories give, so that a page can
// be built and driven on its own.

#include "palette/look/PaletteControls.h"
#include "palette/pages/PageControls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vantle::palette::testing {

inline PageControls plainControls()
{
    PageControls made;
    made.button = [](const QString& title, std::function<void()> run, bool accent) {
        auto* button = new CommandButton(title);
        button->primary = accent;
        if (run)
            QObject::connect(button, &QPushButton::clicked, button, [run = std::move(run)] { run(); });
        return button;
    };
    made.actionButton = [button = made.button](const QString& title, QAction* command, bool accent) {
        return button(title, [command = QPointer<QAction>(command)] {
            if (command)
                command->trigger();
        }, accent);
    };
    made.label = [](const QString& text, qreal) { return new QLabel(text); };
    made.textStyle = [](QLabel*) {};
    made.textScroll = [](QPlainTextEdit* view, int height, bool editable) {
        view->setReadOnly(!editable);
        view->setFixedHeight(height);
        return view;
    };
    const auto box = [](QBoxLayout* layout, const QList<QWidget*>& views) {
        for (QWidget* view : views)
            layout->addWidget(view);
        return layout->parentWidget();
    };
    made.stack = [box](const QList<QWidget*>& views) { return box(new QVBoxLayout(new QWidget), views); };
    made.row = [box](const QList<QWidget*>& views, int spacing) {
        auto* layout = new QHBoxLayout(new QWidget);
        layout->setSpacing(spacing);
        return box(layout, views);
    };
    made.scrollPage = [](QWidget* content) {
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setWidget(content);
        return scroll;
    };
    made.font = [](qreal size) {
        QFont font;
        font.setPointSizeF(size);
        return font;
    };
    return made;
}

// The page's content once laid out: the one widget its layout holds.
inline QWidget* pageContent(QWidget& page)
{
    QLayout* layout = page.layout();
    return layout && layout->count() == 1 ? layout->itemAt(0)->widget() : nullptr;
}

} // namespace vantle::palette::testing
