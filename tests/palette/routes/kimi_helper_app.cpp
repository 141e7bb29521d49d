// A small stand-in for a chat application's window: a multi-line composer
// with a placeholder and a Send button. It prints "ready" once shown, "key"
// for every space typed into the composer and "sent:" with the composer's
// text when Send is pressed.
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

class Composer : public QPlainTextEdit {
protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Space) {
            std::printf("key\n");
            std::fflush(stdout);
        }
        QPlainTextEdit::keyPressEvent(event);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Chat"));
    auto* layout = new QVBoxLayout(&window);
    auto* composer = new Composer;
    const QString placeholder = QString::fromUtf8(argc > 1 ? argv[1] : "Ask anything or start a task");
    composer->setPlaceholderText(placeholder);
    composer->setAccessibleDescription(placeholder);
    auto* send = new QPushButton(QStringLiteral("Send"));
    layout->addWidget(composer);
    layout->addWidget(send);
    QObject::connect(send, &QPushButton::clicked, [composer] {
        std::printf("sent:%s\n", composer->toPlainText().toUtf8().constData());
        std::fflush(stdout);
    });
    window.resize(480, 320);
    window.show();
    window.activateWindow();
    composer->setFocus();
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
