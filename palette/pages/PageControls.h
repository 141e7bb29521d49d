#pragma once
// The window's control factories, as every page receives them: a page makes
// its buttons, labels and layouts with these, so that all pages look alike.
// A command is a QAction owned by whatever carries it out; a button shows it
// by triggering it.

#include <QAction>
#include <QFont>
#include <QList>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QScrollArea;

namespace vantle::palette {

class CommandButton;

struct PageControls {
    // A button, under its own title, that triggers a command.
    std::function<CommandButton*(const QString& title, QAction* command, bool accent)> actionButton;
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

// A command of a page: a QAction owned by the page that runs `run` when
// triggered, by a button, a menu or a key.
inline QAction* pageCommand(QObject* page, const QString& title, std::function<void()> run)
{
    auto* made = new QAction(title, page);
    QObject::connect(made, &QAction::triggered, page, [run = std::move(run)] { run(); });
    return made;
}

// A page's control under the name it is found by (QObject::findChild).
template <typename Control>
Control* named(Control* control, const char* name)
{
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

// The name a screen reader says for a control whose caption is a label of
// its own, or only a placeholder that goes once something is typed: the
// caption's words. Set only when it changes: a name set anew is announced
// anew.
inline void nameControl(QWidget* control, const QString& words)
{
    if (control->accessibleName() != words)
        control->setAccessibleName(words);
}

// Gives the keyboard focus to the first control of the page a key can reach
// (in the order Tab goes), when it has one.
inline void focusFirstControl(QWidget* page)
{
    QWidget* window = page->window();
    for (QWidget* next = page->nextInFocusChain(); next && next != page; next = next->nextInFocusChain()) {
        if (page->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) && next->isEnabled()
            && next->isVisibleTo(window)) {
            next->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

// Lays a page out with its content, edge to edge; a page already shown
// shows its content at once, not at the next turn of the event loop.
inline void setPageContent(QWidget* page, QWidget* content)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    if (page->isVisible())
        content->show();
    layout->activate();
}

} // namespace vantle::palette
