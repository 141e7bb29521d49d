#pragma once
// One provider's card in the Connections window: its name and status label,
// the message the server last sent, and the buttons its state allows.

#include "VantleFalve/activity/ConnectionRules.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace vantle {

class WrappingText;

class ConnectionRow final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> connect;
        std::function<void()> cancel;
        std::function<void()> refresh;
        std::function<void()> openPasswordManager; // empty: no such button (all rows but Claude's)
    };

    ConnectionRow(ConnectionProvider provider, Actions actions, QWidget* parent = nullptr);

    void setState(const QString& state, const QString& message, bool busy);

    QString name() const { return m_name; }
    ConnectionRowContent content() const { return m_content; }

    QLabel* statusLabel() const { return m_status; }
    WrappingText* messageLabel() const { return m_message; }
    QPushButton* connectButton() const { return m_connect; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* passwordManagerButton() const { return m_passwordManager; }
    QPushButton* checkButton() const { return m_check; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColors();

    QString m_name;
    Actions m_actions;
    ConnectionRowContent m_content;
    QLabel* m_title;
    QLabel* m_status;
    WrappingText* m_message;
    QPushButton* m_connect;
    QPushButton* m_cancel;
    QPushButton* m_passwordManager = nullptr;
    QPushButton* m_check;
};

} // namespace vantle
