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
//
// Fields: line, area, rich, search, secret. At start it prints
// "ready <window id>". "--name <name>" gives the application (and its window
// title) another name, so that two helpers can stand for two different
// applications.
#include <QApplication>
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

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const qsizetype nameAt = arguments.indexOf(QStringLiteral("--name"));
    const QString name = nameAt > 0 ? arguments.value(nameAt + 1) : QString();
    QApplication::setApplicationName(name.isEmpty() ? QStringLiteral("a11y-helper") : name);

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
    layout->addWidget(line);
    layout->addWidget(area);
    layout->addWidget(rich);
    layout->addWidget(search);
    layout->addWidget(secret);
    window.resize(420, 300);
    window.show();

    auto textOf = [&](const QByteArray& name) -> QString {
        if (name == "line")
            return line->text();
        if (name == "area")
            return area->toPlainText();
        if (name == "rich")
            return rich->toPlainText();
        if (name == "search")
            return search->text();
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
    auto activate = [&] {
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
                reply(activate() ? "ok" : "error");
            } else if (command == "set") {
                const QString text = QString::fromUtf8(QByteArray::fromBase64(words.value(2)));
                if (auto* edit = qobject_cast<QTextEdit*>(widget))
                    edit->setPlainText(text);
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
                } else {
                    auto* lineEdit = static_cast<QLineEdit*>(widget);
                    if (length > 0)
                        lineEdit->setSelection(start, length);
                    else
                        lineEdit->setCursorPosition(start);
                }
                reply("ok");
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
