// A small application whose text fields other processes reach through the
// accessibility bus: a one-line field, a text area, a rich-text editor with
// two paragraphs and a link, a search field and a password field.
// Driven line by line on standard input, it answers on standard output:
//
//   focus <field>                  -> ok            (window active, field focused;
//                                                     "error" when the window stays inactive)
//   set <field> <base64 text>      -> ok
//   select <field> <start> <len>   -> ok            (UTF-16 units)
//   get <field>                    -> text <base64>
//   reset                          -> ok            (every field as at start)
//   pending late                   -> pending <n>   (inserts not applied yet)
//
// Fields: line, area, rich, search, secret, late, and "note", a line in a
// second window of the application, shown the first time it is focused. At
// start it prints
// "ready <window id>". "--name <name>" gives the application (and its window
// title) another name, so that two helpers can stand for two different
// applications. "late" is a text area that answers an insert through the
// accessibility bus at once with success, and applies it a while later
// ("--late <ms>", 800 unless given), as an editor that edits asynchronously.
// With "--ignored-blank <ms>" it answers an insert with success and never
// applies it, and its text reads empty for that long after it, as a browser
// on a loaded machine shows for a moment.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QThread>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <xcb/xcb.h>
#include <unistd.h>

namespace {

void reply(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Whether the X server's input focus is on the window (Qt's view when Qt
// does not run on X).
bool hasKeyboard(const QWidget& window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return window.isActiveWindow();
    xcb_connection_t* c = x11->connection();
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    if (!reply)
        return false;
    const bool ours = reply->focus == xcb_window_t(window.winId());
    std::free(reply);
    return ours;
}

int latePending = 0; // inserts taken but not applied yet
int ignoredBlankMs = -1; // inserts ignored, the text read empty this long after one

// The accessible side of the "late" area: text and selection as the widget
// has them, deletions at once, inserts after a delay.
class LateAccessible : public QAccessibleWidget,
                       public QAccessibleTextInterface,
                       public QAccessibleEditableTextInterface {
public:
    LateAccessible(QPlainTextEdit* edit, int delayMs)
        : QAccessibleWidget(edit, QAccessible::EditableText), m_delayMs(delayMs)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        s.multiLine = true;
        s.focusable = true;
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return all();
        if (t == QAccessible::Name)
            return QStringLiteral("late");
        return QAccessibleWidget::text(t);
    }

    // Text.
    void selection(int index, int* start, int* end) const override
    {
        const QTextCursor c = edit()->textCursor();
        *start = index == 0 && c.hasSelection() ? c.selectionStart() : 0;
        *end = index == 0 && c.hasSelection() ? c.selectionEnd() : 0;
    }
    int selectionCount() const override { return edit()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { select(start, end); }
    void removeSelection(int) override
    {
        QTextCursor c = edit()->textCursor();
        c.clearSelection();
        edit()->setTextCursor(c);
    }
    void setSelection(int, int start, int end) override { select(start, end); }
    int cursorPosition() const override { return edit()->textCursor().position(); }
    void setCursorPosition(int position) override { select(position, position); }
    QString text(int start, int end) const override { return all().mid(start, end - start); }
    int characterCount() const override { return int(all().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

    // Editable text.
    void deleteText(int start, int end) override
    {
        select(start, end);
        QTextCursor c = edit()->textCursor();
        c.removeSelectedText();
    }
    void insertText(int offset, const QString& text) override
    {
        if (ignoredBlankMs >= 0) {
            m_blank.setRemainingTime(ignoredBlankMs);
            return;
        }
        QPointer<QPlainTextEdit> target = edit();
        ++latePending;
        QTimer::singleShot(m_delayMs, target, [target, offset, text] {
            --latePending;
            QTextCursor c = target->textCursor();
            c.setPosition(std::min(offset, int(target->toPlainText().size())));
            c.insertText(text);
        });
    }
    void replaceText(int start, int end, const QString& text) override
    {
        deleteText(start, end);
        QTextCursor c = edit()->textCursor();
        c.insertText(text);
    }

private:
    QPlainTextEdit* edit() const { return static_cast<QPlainTextEdit*>(widget()); }
    QString all() const { return m_blank.hasExpired() ? edit()->toPlainText() : QString(); }
    void select(int start, int end) const
    {
        QTextCursor c = edit()->textCursor();
        c.setPosition(start);
        c.setPosition(end, QTextCursor::KeepAnchor);
        edit()->setTextCursor(c);
    }

    int m_delayMs;
    QDeadlineTimer m_blank{0};
};

int lateDelayMs = 800;

QAccessibleInterface* lateFactory(const QString& className, QObject* object)
{
    auto* edit = qobject_cast<QPlainTextEdit*>(object);
    if (className == QLatin1String("QPlainTextEdit") && edit && edit->objectName() == QLatin1String("late"))
        return new LateAccessible(edit, lateDelayMs);
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const qsizetype nameAt = arguments.indexOf(QStringLiteral("--name"));
    const QString name = nameAt > 0 ? arguments.value(nameAt + 1) : QString();
    QApplication::setApplicationName(name.isEmpty() ? QStringLiteral("a11y-helper") : name);
    const qsizetype lateAt = arguments.indexOf(QStringLiteral("--late"));
    if (lateAt > 0)
        lateDelayMs = arguments.value(lateAt + 1).toInt();
    const qsizetype blankAt = arguments.indexOf(QStringLiteral("--ignored-blank"));
    if (blankAt > 0)
        ignoredBlankMs = arguments.value(blankAt + 1).toInt();
    QAccessible::installFactory(lateFactory);

    QWidget window;
    window.setWindowTitle(name.isEmpty() ? QStringLiteral("Helper window") : name + QStringLiteral(" window"));
    auto* layout = new QVBoxLayout(&window);
    auto* line = new QLineEdit;
    line->setAccessibleName(QStringLiteral("line"));
    auto* area = new QTextEdit;
    area->setAcceptRichText(false);
    area->setAccessibleName(QStringLiteral("area"));
    auto* rich = new QTextEdit;
    rich->setAccessibleName(QStringLiteral("rich"));
    const QString richFirst = QStringLiteral(
        "<p>First paragraph</p><p>Second with a <a href=\"https://example.com/x\">link</a> here</p>");
    rich->setHtml(richFirst);
    auto* search = new QLineEdit;
    search->setAccessibleName(QStringLiteral("Search"));
    search->setPlaceholderText(QStringLiteral("Search…"));
    auto* secret = new QLineEdit;
    secret->setEchoMode(QLineEdit::Password);
    secret->setAccessibleName(QStringLiteral("secret"));
    auto* late = new QPlainTextEdit;
    late->setObjectName(QStringLiteral("late"));
    late->setAccessibleName(QStringLiteral("late"));
    layout->addWidget(line);
    layout->addWidget(area);
    layout->addWidget(rich);
    layout->addWidget(search);
    layout->addWidget(secret);
    layout->addWidget(late);
    window.resize(420, 300);
    window.show();

    QWidget notes;
    notes.setWindowTitle(window.windowTitle() + QStringLiteral(" (notes)"));
    auto* note = new QLineEdit;
    note->setAccessibleName(QStringLiteral("note"));
    (new QVBoxLayout(&notes))->addWidget(note);
    notes.resize(300, 80);

    auto textOf = [&](const QByteArray& name) -> QString {
        if (name == "line")
            return line->text();
        if (name == "area")
            return area->toPlainText();
        if (name == "rich")
            return rich->toPlainText();
        if (name == "search")
            return search->text();
        if (name == "late")
            return late->toPlainText();
        if (name == "note")
            return note->text();
        return secret->text();
    };
    auto widgetOf = [&](const QByteArray& name) -> QWidget* {
        if (name == "line")
            return line;
        if (name == "area")
            return area;
        if (name == "rich")
            return rich;
        if (name == "search")
            return search;
        if (name == "secret")
            return secret;
        if (name == "late")
            return late;
        if (name == "note")
            return note;
        return nullptr;
    };

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);

    // Without a window manager Qt gives its window the keyboard with the last
    // server time it has seen. Once another client took the focus after that
    // time (a palette shown by a hot key), the X server ignores the request,
    // while Qt may still count its window as active. Each request also stamps
    // the window's user time, and the property change brings a fresh server
    // time back, so a request repeated after that one is heard: requests go
    // out until the X server itself says the window has the keyboard.
    auto activate = [&](QWidget& window) {
        input.setEnabled(false); // no command runs inside another
        window.raise();
        QDeadlineTimer deadline(3000); // within the drivers' wait for an answer
        QElapsedTimer sinceRequest;
        while (!(hasKeyboard(window) && window.isActiveWindow()) && !deadline.hasExpired()) {
            if (!sinceRequest.isValid() || sinceRequest.elapsed() >= 100) {
                window.activateWindow();
                sinceRequest.start();
            }
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
        input.setEnabled(true);
        return hasKeyboard(window) && window.isActiveWindow();
    };
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QApplication::quit();
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QList<QByteArray> words = pending.left(end).split(' ');
            pending.remove(0, end + 1);
            const QByteArray command = words.value(0);
            if (command == "reset") {
                line->clear();
                area->clear();
                rich->setHtml(richFirst);
                search->clear();
                secret->clear();
                late->clear();
                reply("ok");
                continue;
            }
            QWidget* widget = widgetOf(words.value(1));
            if (!widget) {
                reply("error");
                continue;
            }
            if (command == "focus") {
                widget->setFocus(Qt::OtherFocusReason);
                widget->window()->show();
                reply(activate(*widget->window()) ? "ok" : "error");
            } else if (command == "set") {
                const QString text = QString::fromUtf8(QByteArray::fromBase64(words.value(2)));
                if (auto* edit = qobject_cast<QTextEdit*>(widget))
                    edit->setPlainText(text);
                else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
                    plain->setPlainText(text);
                else
                    static_cast<QLineEdit*>(widget)->setText(text);
                reply("ok");
            } else if (command == "select") {
                const int start = words.value(2).toInt();
                const int length = words.value(3).toInt();
                if (auto* edit = qobject_cast<QTextEdit*>(widget)) {
                    QTextCursor cursor = edit->textCursor();
                    cursor.setPosition(start);
                    cursor.setPosition(start + length, QTextCursor::KeepAnchor);
                    edit->setTextCursor(cursor);
                } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
                    QTextCursor cursor = plain->textCursor();
                    cursor.setPosition(start);
                    cursor.setPosition(start + length, QTextCursor::KeepAnchor);
                    plain->setTextCursor(cursor);
                } else {
                    auto* lineEdit = static_cast<QLineEdit*>(widget);
                    if (length > 0)
                        lineEdit->setSelection(start, length);
                    else
                        lineEdit->setCursorPosition(start);
                }
                reply("ok");
            } else if (command == "pending") {
                reply("pending " + QByteArray::number(latePending));
            } else if (command == "get") {
                reply("text " + textOf(words.value(1)).toUtf8().toBase64());
            } else {
                reply("error");
            }
        }
    });

    reply("ready " + QByteArray::number(static_cast<qulonglong>(window.winId())));
    return QApplication::exec();
}
