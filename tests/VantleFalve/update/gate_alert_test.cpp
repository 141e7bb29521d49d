// The message-box alert presenter under the offscreen platform: the chosen
// button's index comes back, texts stay plain.

#include "VantleFalve/update/GatedUserDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vantle;

namespace {

// Clicks the button with the given text once the modal box is up, and
// remembers what the box showed.
struct Clicker {
    explicit Clicker(QString text) : buttonText(std::move(text)) {}

    QString buttonText;
    QString seenText;
    QString seenInformative;
    QStringList seenButtons;
    Qt::TextFormat seenFormat = Qt::AutoText;

    void arm()
    {
        QTimer::singleShot(0, [this] { clickWhenShown(); });
    }
    void clickWhenShown()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, [this] { clickWhenShown(); });
            return;
        }
        seenText = box->text();
        seenInformative = box->informativeText();
        seenFormat = box->textFormat();
        for (QAbstractButton* button : box->buttons())
            seenButtons.append(button->text());
        for (QAbstractButton* button : box->buttons())
            if (button->text() == buttonText)
                button->click();
    }
};

} // namespace

TEST(MessageBoxAlerts, GiveTheIndexOfTheChosenButton)
{
    MessageBoxAlertPresenter alerts;
    const AlertRequest request{QStringLiteral("VANTLE could not restore its services"),
                               QStringLiteral("<b>not bold</b>"),
                               {QStringLiteral("Keep VANTLE Open"), QStringLiteral("Quit Anyway")}};
    Clicker quit(QStringLiteral("Quit Anyway"));
    quit.arm();
    EXPECT_EQ(alerts.runModal(request), 1);
    EXPECT_EQ(quit.seenText, request.message);
    EXPECT_EQ(quit.seenInformative, request.informativeText);
    EXPECT_EQ(quit.seenFormat, Qt::PlainText);
    EXPECT_EQ(quit.seenButtons.size(), 2);

    Clicker keep(QStringLiteral("Keep VANTLE Open"));
    keep.arm();
    EXPECT_EQ(alerts.runModal(request), 0);

    // An ampersand in a button title is shown, not taken as a shortcut mark.
    Clicker ok(QStringLiteral("Save && Quit"));
    ok.arm();
    EXPECT_EQ(alerts.runModal(AlertRequest{QStringLiteral("m"), QString(), {QStringLiteral("Save & Quit")}}), 0);
    EXPECT_EQ(ok.seenButtons, QStringList{QStringLiteral("Save && Quit")});
}

TEST(MessageBoxAlerts, EscapeAndClosingChooseTheFirstButton)
{
    // "Quit Anyway" leaves VANTLE's work paused: it is never taken by
    // dismissing the box.
    MessageBoxAlertPresenter alerts;
    const AlertRequest request{QStringLiteral("VANTLE could not restore its services"), QStringLiteral("text"),
                               {QStringLiteral("Keep VANTLE Open"), QStringLiteral("Quit Anyway")}};
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "close");
        bool dismissed = false;
        std::function<void()> dismiss = [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box) {
                QTimer::singleShot(10, dismiss);
                return;
            }
            if (escape)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->close();
            dismissed = true;
        };
        QTimer::singleShot(0, dismiss);
        EXPECT_EQ(alerts.runModal(request), 0);
        EXPECT_TRUE(dismissed);
    }
}
