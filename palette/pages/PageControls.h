#pragma once
// The window's control factories, as every page receives them: a page makes
// its buttons, labels and layouts with these, so that all pages look alike
// and their buttons join the palette's named actions.

#include <QFont>
#include <QList>
#include <QString>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QWidget;

namespace vantle::palette {

class CommandButton;

struct PageControls {
    // Binds a named action of the palette (a later binding replaces it).
    std::function<void(const QString& action, std::function<void()> run)> bindAction;
    // A button that runs the named action of the palette.
    std::function<CommandButton*(const QString& title, const QString& action, bool accent)> actionButton;
    // A button that runs the given call.
    std::function<CommandButton*(const QString& title, std::function<void()> run, bool accent)> button;
    std::function<QLabel*(const QString& text, qreal size)> label;
    std::function<void(QLabel*)> textStyle; // the window's text colour and font
    std::function<QPlainTextEdit*(QPlainTextEdit* view, int height, bool editable)> textScroll;
    std::function<QWidget*(const QList<QWidget*>& views)> stack;
    std::function<QWidget*(const QList<QWidget*>& views, int spacing)> row;
    std::function<QScrollArea*(QWidget* content)> scrollPage;
    std::function<QFont(qreal size)> font; // the window's body font at a size
};

} // namespace vantle::palette
