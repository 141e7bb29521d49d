// The decision card and its evidence chips on the offscreen platform: which
// buttons are enabled and which hint shows in each state, the disclosure
// latch, the Approve button staying put as the hint goes, the two-press
// send-back, the embedded and preview forms, and what pressing a chip opens.
#include "VantleFalve/client/AppRenderMode.h"
#include "VantleFalve/decisions/DecisionView.h"
#include "VantleFalve/decisions/DecisionViewModel.h"
#include "VantleFalve/decisions/EvidenceChips.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QScrollBar>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollArea>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace vantle;

namespace {

// The baseline the other card builders start from. With needsReview false nothing holds Approve
// back; with true the view keeps it disabled until the details have been opened. The numbered line
// in the detail matters too: a later test looks for "Check links" as a label of its own, without
// the "1. " in front.
ApprovalCard presented(bool needsReview = false)
{
    ApprovalCard c;
    c.id = QStringLiteral("t1");
    c.title = QStringLiteral("Publish the post");
    c.lane = QStringLiteral("blog");
    c.detail = QStringLiteral("Publish it.\n\n1. Check links");
    c.createdBy = QStringLiteral("codex-1");
    c.updatedAt = QStringLiteral("2026-03-10T11:00:00Z");
    c.presentation = ApprovalPresentation{{QStringLiteral("Drafted")}, {QStringLiteral("Publish")}, {}, needsReview, {}};
    return c;
}

// Differs from presented() in the presentation alone, so a different result between the two comes
// from that field.
ApprovalCard bare()
{
    ApprovalCard c = presented();
    c.presentation.reset(); // needs the detail review; the detail is the request text
    return c;
}

// Without an update time the view disables both Approve and Dismiss, while Send back stays
// enabled; the "no update time" row below checks this.
ApprovalCard unstamped()
{
    ApprovalCard c = presented();
    c.updatedAt.reset();
    return c;
}

// Counts how often the view calls each callback. The lambdas hold this object's address, so it
// must still exist at its old place whenever a button is pressed.
struct Calls {
    int approve = 0, sendBack = 0, dismiss = 0, open = 0, close = 0;
    DecisionView::Callbacks callbacks(bool withDismiss = true)
    {
        DecisionView::Callbacks cb;
        cb.onApprove = [this] { ++approve; };
        cb.onSendBack = [this] { ++sendBack; };
        // Leaving onDismiss empty is how a host asks for a view without a dismiss button;
        // dismissButton() is then null, not merely disabled.
        if (withDismiss)
            cb.onDismiss = [this] { ++dismiss; };
        cb.onOpenApprovalsPage = [this] { ++open; };
        cb.onClose = [this] { ++close; };
        return cb;
    }
};

// Collects what a reader would see. isVisibleTo() asks whether a label would show if root were
// shown, so this also works on a view that was never shown, and labels inside a collapsed section
// are left out.
QStringList labelTexts(const QWidget& root)
{
    QStringList texts;
    for (const QLabel* label : root.findChildren<QLabel*>())
        if (label->isVisibleTo(&root)) {
            // Some labels hold generated rich text and keep their source string in this dynamic
            // property. Reading it first lets tests compare with the original words; a label
            // without the property gives an invalid QVariant and falls back to text().
            const QVariant plain = label->property("plainText");
            texts << (plain.isValid() ? plain.toString() : label->text());
        }
    return texts;
}

} // namespace

// Each row builds a card, applies an optional model change and compares the three action buttons,
// the send-back label and the hint. An empty setup tests the state right after loading. The hint
// names one reason at a time: "submitting" and "confirmed" disable the buttons with no hint at
// all.
TEST(DecisionViewTest, ButtonsAndHintsFollowTheCardState)
{
    using Setup = std::function<void(DecisionViewModel&)>;
    const QString review = QStringLiteral("Open the full request before approving.");
    const QString details = QStringLiteral("Request needs details before you can approve it.");
    const QString synthetic = QStringLiteral("Synthetic preview \u00B7 decisions disabled");
    const struct {
        const char* name;
        ApprovalCard card;
        bool previewOnly;
        Setup setup;
        bool approve, dismiss, sendBack;
        const char* sendBackLabel;
        QString hint;
    } cases[] = {
        {"ready", presented(), false, {}, true, true, true, "Send back", {}},
        {"needs review", presented(true), false, {}, false, true, true, "Send back", review},
        {"reviewed", presented(true), false, [](DecisionViewModel& m) { m.setDetailsReviewed(true); }, true, true,
         true, "Send back", {}},
        {"no presentation", bare(), false, {}, false, true, true, "Send back", review},
        {"no update time", unstamped(), false, {}, false, false, true, "Send back", details},
        {"submitting", presented(), false, [](DecisionViewModel& m) { m.setSubmitting(true); }, false, false, false,
         "Send back", {}},
        {"confirmed", presented(), false, [](DecisionViewModel& m) { m.setConfirmation(QStringLiteral("Approved.")); },
         false, false, false, "Send back", {}},
        {"typed note", presented(), false,
         [](DecisionViewModel& m) {
             // A typed note turns Dismiss off but leaves Approve on. In the next row the note "
             // \n" counts as blank: Dismiss is available again and it is Send that is disabled.
             m.setSendingBack(true);
             m.setNote(QStringLiteral("fix it"));
         },
         true, false, true, "Send note", {}},
        {"blank note", presented(), false,
         [](DecisionViewModel& m) {
             m.setSendingBack(true);
             m.setNote(QStringLiteral(" \n"));
         },
         true, true, false, "Send note", {}},
        {"preview only", unstamped(), true, {}, false, false, false, "Send back", synthetic},
    };
    for (const auto& c : cases) {
        // A fresh model for each row, since reviewed, submitting and note state would otherwise
        // carry over into the next one.
        DecisionViewModel model;
        model.showCardFresh(c.card);
        Calls calls;
        DecisionView view(&model, calls.callbacks(), DecisionViewOptions{false, c.previewOnly, std::nullopt});
        // Runs after the view exists, so these rows prove that the view follows later model
        // changes and does not just read the state while it is being built.
        if (c.setup)
            c.setup(model);
        view.resize(540, 620);
        EXPECT_EQ(view.approveButton()->isEnabled(), c.approve) << c.name;
        EXPECT_EQ(view.dismissButton()->isEnabled(), c.dismiss) << c.name;
        EXPECT_EQ(view.sendBackButton()->isEnabled(), c.sendBack) << c.name;
        // Holds in every row, even while submitting or in a synthetic preview: the user can put
        // the decision off in each of these states.
        EXPECT_TRUE(view.laterButton()->isEnabled()) << c.name;
        EXPECT_EQ(view.sendBackButton()->text(), c.sendBackLabel) << c.name;
        EXPECT_EQ(view.hintLabel()->text(), c.hint) << c.name;
        // With nothing to say the hint label must be hidden, not just blank. The view is not shown
        // here, hence isVisibleTo() where isVisible() would be false throughout.
        EXPECT_EQ(view.hintLabel()->isVisibleTo(&view), !c.hint.isEmpty()) << c.name;
    }
}

// Opening the details sets two model flags, expanded and reviewed. Closing them takes back the
// first one only, so Approve stays enabled and the hint stays empty.
TEST(DecisionViewTest, DisclosureLatchesTheReview)
{
    DecisionViewModel model;
    model.showCardFresh(presented(true));
    Calls calls;
    DecisionView view(&model, calls.callbacks());
    view.resize(540, 620);
    // The checks below use isVisible(), which is true only for widgets in a window that is itself
    // shown.
    view.show();
    EXPECT_FALSE(view.disclosureContent()->isVisible());
    EXPECT_FALSE(view.approveButton()->isEnabled());

    QTest::mouseClick(view.disclosureButton(), Qt::LeftButton);
    EXPECT_TRUE(model.detailsExpanded());
    EXPECT_TRUE(model.detailsReviewed());
    EXPECT_TRUE(view.disclosureContent()->isVisible());
    EXPECT_TRUE(view.approveButton()->isEnabled());

    QTest::mouseClick(view.disclosureButton(), Qt::LeftButton);
    EXPECT_FALSE(model.detailsExpanded());
    EXPECT_TRUE(model.detailsReviewed()); // stays once set
    EXPECT_FALSE(view.disclosureContent()->isVisible());
    EXPECT_TRUE(view.approveButton()->isEnabled());
    EXPECT_TRUE(view.hintLabel()->text().isEmpty());

    // A host opening it through the model shows it too.
    model.setDetailsExpanded(true);
    EXPECT_TRUE(view.disclosureContent()->isVisible());
    EXPECT_TRUE(view.disclosureButton()->isChecked());

    // Ends with a real press, to show that the enabled button reaches the host's callback exactly
    // once.
    QTest::mouseClick(view.approveButton(), Qt::LeftButton);
    EXPECT_EQ(calls.approve, 1);
}

// Compares the button's rectangle before opening, after opening and after closing the details, in
// both forms. A layout that gave the hint's space back when it hides would move the button and
// fail here.
TEST(DecisionViewTest, ApproveStaysStillWhenTheDetailsOpen)
{
    for (const bool embedded : {true, false}) {
        SCOPED_TRACE(embedded ? "embedded" : "panel");
        DecisionViewModel model;
        model.showCardFresh(presented(true));
        Calls calls;
        DecisionView view(&model, calls.callbacks(), DecisionViewOptions{embedded, false, std::nullopt});
        view.resize(embedded ? 440 : 540, 620);
        view.show();
        // Lets pending layout work finish; the geometry read before that would not be the final
        // one.
        QCoreApplication::processEvents();
        // The hint has to be there at the start, or its disappearance would prove nothing about
        // the buttons.
        ASSERT_TRUE(view.hintLabel()->isVisible());
        // mapTo() gives the place relative to the view, however deeply the button is nested, so a
        // shift of a container in between is noticed too.
        const QRect before(view.approveButton()->mapTo(&view, QPoint()), view.approveButton()->size());

        // The hint goes once the details were opened; the buttons stay where
        // the pointer is headed.
        QTest::mouseClick(view.disclosureButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        ASSERT_TRUE(view.approveButton()->isEnabled());
        EXPECT_FALSE(view.hintLabel()->isVisible());
        EXPECT_EQ(QRect(view.approveButton()->mapTo(&view, QPoint()), view.approveButton()->size()), before);
        QTest::mouseClick(view.disclosureButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(QRect(view.approveButton()->mapTo(&view, QPoint()), view.approveButton()->size()), before);
    }
}

// The first press only switches the model into note mode and shows the field; the same button, now
// "Send note", calls the host on the second press and needs a note that is not blank.
TEST(DecisionViewTest, SendingBackTakesTwoPressesAndANote)
{
    DecisionViewModel model;
    model.showCardFresh(presented());
    Calls calls;
    DecisionView view(&model, calls.callbacks());
    view.resize(540, 620);
    view.show();
    EXPECT_FALSE(view.noteField()->isVisible());

    QTest::mouseClick(view.sendBackButton(), Qt::LeftButton);
    EXPECT_TRUE(model.sendingBack());
    EXPECT_EQ(calls.sendBack, 0);
    EXPECT_TRUE(view.noteField()->isVisible());
    EXPECT_EQ(view.noteField()->placeholderText(), "What should change?");
    EXPECT_EQ(view.sendBackButton()->text(), "Send note");
    EXPECT_FALSE(view.sendBackButton()->isEnabled());

    // Typed through key events instead of setNote(), which covers the way from the field into the
    // model. The other tests cover the opposite direction.
    QTest::keyClicks(view.noteField(), QStringLiteral("Use the new logo"));
    EXPECT_EQ(model.note(), "Use the new logo");
    EXPECT_TRUE(view.sendBackButton()->isEnabled());
    EXPECT_FALSE(view.dismissButton()->isEnabled()); // a typed note holds back "No longer needed"
    // The view reports the press and leaves the submitting, error and confirmation states to the
    // host, which the test plays in the steps that follow.
    QTest::mouseClick(view.sendBackButton(), Qt::LeftButton);
    EXPECT_EQ(calls.sendBack, 1);

    // The host's outcome: the field is disabled while submitting, the error shows.
    model.setSubmitting(true);
    EXPECT_FALSE(view.noteField()->isEnabled());
    model.setSubmitting(false);
    model.setActionError(QStringLiteral("Server returned HTTP 500."));
    EXPECT_TRUE(view.errorLabel()->isVisible());
    EXPECT_EQ(view.errorLabel()->text(), "Server returned HTTP 500.");
    model.setConfirmation(QStringLiteral("Sent back."));
    EXPECT_EQ(view.statusLabel()->text(), "Sent back.");
}

// Three views in turn over one model: the standalone panel, the embedded form and the preview
// render. Each lives in its own block, so it is gone before the next is built.
TEST(DecisionViewTest, SummaryFooterAndForms)
{
    DecisionViewModel model;
    model.showCardFresh(bare());
    model.setOtherWaitingCount(1);
    Calls calls;
    {
        DecisionView view(&model, calls.callbacks(false));
        view.resize(540, 620);
        EXPECT_EQ(view.minimumSize(), QSize(520, 560));
        EXPECT_EQ(view.dismissButton(), nullptr);
        const QStringList texts = labelTexts(view);
        // The bare card has no presentation, so the summary falls back to "No completed work
        // listed." and shows the detail under "Request as written" in place of "If you approve".
        // The creator "codex-1" is shown as "Codex" here.
        for (const char* text : {"vantle", "Already done", "No completed work listed.", "Request as written",
                                 "blog \u00B7 from Codex", "Waiting for your decision", "1 more waiting"})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
        EXPECT_FALSE(texts.contains("If you approve"));
        ASSERT_NE(view.openInBrowserButton(), nullptr);
        QTest::mouseClick(view.openInBrowserButton(), Qt::LeftButton);
        EXPECT_EQ(calls.open, 1);
        view.show();
        // Focus takes effect only in the active window, so the view is activated before the button
        // gets the focus.
        QApplication::setActiveWindow(&view);
        view.laterButton()->setFocus();
        // The key goes to a child button, yet closing is the card's business: Escape must reach
        // onClose from whichever control this one stands for.
        QTest::keyClick(view.laterButton(), Qt::Key_Escape);
        EXPECT_EQ(calls.close, 1);
        // At zero the text disappears altogether; "0 more waiting" is never shown.
        model.setOtherWaitingCount(0);
        EXPECT_TRUE(view.waitingLabel()->text().isEmpty());
    }
    {
        // The embedded form leaves size, title and browser link to its host: no minimum size, no
        // "vantle" label and no such button. The third option, "Site", takes the place of the lane
        // "blog" in the source line.
        DecisionView view(&model, calls.callbacks(), DecisionViewOptions{true, false, QStringLiteral("Site")});
        view.resize(440, 500);
        EXPECT_EQ(view.minimumSize(), QSize(0, 0));
        EXPECT_EQ(view.openInBrowserButton(), nullptr);
        const QStringList texts = labelTexts(view);
        EXPECT_FALSE(texts.contains("vantle"));
        EXPECT_TRUE(texts.contains(QString::fromUtf8("Site \u00B7 from Codex")));
        // The labels have to be collected again after this, because labelTexts() leaves out what
        // the closed section hides. Here the full "codex-1" appears.
        model.setDetailsExpanded(true);
        EXPECT_TRUE(labelTexts(view).contains("Requested by: codex-1"));
        EXPECT_TRUE(labelTexts(view).contains("Check links"));
        EXPECT_NE(qobject_cast<QScrollArea*>(view.detailArea()), nullptr);
    }
    {
        // The switch is global to the process. It must be on while the view is built and laid out,
        // and is turned off before the checks so that later tests do not inherit it.
        AppRenderMode::setPreviewRender(true);
        DecisionView view(&model, calls.callbacks());
        view.resize(540, 620);
        view.show();
        QApplication::processEvents();
        AppRenderMode::setPreviewRender(false);
        // In a preview render the detail area has a fixed height of 360 and is a plain widget,
        // with no scroll area anywhere in the view.
        EXPECT_EQ(view.detailArea()->height(), 360);
        EXPECT_EQ(qobject_cast<QScrollArea*>(view.detailArea()), nullptr);
        EXPECT_TRUE(view.findChildren<QScrollArea*>().isEmpty());
    }
}

// Which buttons exist depends on the phase, and the accessors return null for those that do not.
// Code that keeps a button pointer across a phase change would hold a stale one, so the test asks
// again each time.
TEST(DecisionViewTest, EmptyErrorAndLoadingPhases)
{
    DecisionViewModel model;
    Calls calls;
    DecisionView view(&model, calls.callbacks());
    view.resize(540, 620);
    EXPECT_EQ(view.approveButton(), nullptr);

    // The 3 becomes "3 more waiting", and the true asks for the button that laterButton() returns,
    // here labelled "Close". With 0 and false further down, both are absent.
    model.setPhase(DecisionViewModel::Empty{QStringLiteral("No approvals waiting."), 3, true, {}});
    EXPECT_TRUE(labelTexts(view).contains("No approvals waiting."));
    EXPECT_TRUE(labelTexts(view).contains("3 more waiting"));
    ASSERT_NE(view.laterButton(), nullptr);
    EXPECT_EQ(view.laterButton()->text(), "Close");
    QTest::mouseClick(view.laterButton(), Qt::LeftButton);
    EXPECT_EQ(calls.close, 1);

    model.setPhase(DecisionViewModel::Empty{QStringLiteral("Done."), 0, false, {}});
    EXPECT_EQ(view.laterButton(), nullptr);
    EXPECT_FALSE(labelTexts(view).join('|').contains("more waiting"));

    model.setPhase(DecisionViewModel::Error{QStringLiteral("Can't reach the VANTLE server. refused")});
    ASSERT_NE(view.openInBrowserButton(), nullptr);
    EXPECT_EQ(view.openInBrowserButton()->text(), "Open Approvals page");
    QTest::mouseClick(view.openInBrowserButton(), Qt::LeftButton);
    EXPECT_EQ(calls.open, 1);

    // A host that swaps the card from inside a callback.
    model.showCardFresh(presented());
    DecisionView::Callbacks cb = calls.callbacks();
    // The callback changes the phase while the Approve button's own click is still being handled.
    // The view must survive losing its card at that moment and have no Approve button afterwards.
    // The other view still follows the same model and changes along with it.
    DecisionView swapping(&model, {[&model] { model.setPhase(DecisionViewModel::Loading{}); }, {}, {}, {}, {}});
    swapping.resize(540, 620);
    QTest::mouseClick(swapping.approveButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(swapping.approveButton(), nullptr);
}

TEST(EvidenceChipTest, OpenTable)
{
    QWidget host;
    host.resize(300, 100);
    const QUrl page(QStringLiteral("file:///run/user/1000/vantle-approvals-x.html"));
    const struct {
        const char* name;
        EvidenceItem item;
        bool hasPage;
        bool openerWorks;
        // What the opener was handed, or nothing if it was not called. A refused link has no URL
        // here, whereas a failing opener has both a URL and an error.
        std::optional<QUrl> opened;
        std::optional<QString> error;
    } cases[] = {
        {"https link", {"e", "link", "HTTPS://example.com/g", {}}, true, true, QUrl("https://example.com/g"), {}},
        {"ftp link", {"e", "link", "ftp://example.com/g", {}}, true, true, {}, EvidenceChip::linkOnlyMessage},
        {"link without host", {"e", "link", "http:/g", {}}, true, true, {}, EvidenceChip::linkOnlyMessage},
        {"file", {"e", "file", "/x/y.mp4", {}}, true, true, page, {}},
        {"capital Link goes to the page", {"e", "Link", "https://example.com", {}}, true, true, page, {}},
        {"no token", {"e", "image", "/x.png", {}}, false, true, {}, EvidenceChip::noTokenMessage},
        {"opener fails", {"e", "link", "https://example.com", {}}, true, false, QUrl("https://example.com"),
         EvidenceChip::openFailedMessage},
    };
    for (const auto& c : cases) {
        std::optional<QUrl> opened;
        QString askedTask;
        EvidenceChip chip(c.item, QStringLiteral("task-9"), Qt::black, &host);
        // The opener is two functions: one opens a URL and says whether that worked, the other
        // supplies the page for a task, or nothing when there is none. They refer to locals
        // declared before the chip, which therefore outlive it.
        chip.setOpener(EvidenceOpener{
            [&](const QUrl& url) {
                opened = url;
                return c.openerWorks;
            },
            [&](const QString& taskId) -> std::optional<QUrl> {
                askedTask = taskId;
                return c.hasPage ? std::optional<QUrl>(page) : std::nullopt;
            }});
        chip.open();
        EXPECT_EQ(opened, c.opened) << c.name;
        EXPECT_EQ(chip.openError(), c.error) << c.name;
        // Links never need the page, so the task id is checked for the other kinds only.
        if (c.item.kind != QLatin1String("link")) {
            EXPECT_EQ(askedTask, "task-9") << c.name;
        }
        // The alert and the error go together. open() returns while the alert is still up, so it
        // is closed here before the chip goes out of scope.
        EXPECT_EQ(chip.alert() != nullptr, c.error.has_value()) << c.name;
        if (chip.alert())
            chip.alert()->reject();
    }
}

TEST(EvidenceChipTest, AlertClearsAndShowsAgain)
{
    QWidget host;
    host.resize(300, 100);
    host.show();
    // The host widget owns the chip, so it is not deleted here. No opener is set: the address is
    // refused for its scheme, and the table above shows that a refused link never gets as far as
    // the opener.
    auto* chip = new EvidenceChip({"e", "link", "mailto:x@example.com", QStringLiteral("Mail")}, "t", Qt::black, &host);
    chip->show();
    QTest::mouseClick(chip, Qt::LeftButton);
    ASSERT_NE(chip->alert(), nullptr);
    EXPECT_EQ(chip->alert()->windowTitle(), "Evidence could not be opened");
    EXPECT_EQ(chip->alert()->text(), EvidenceChip::linkOnlyMessage);
    ASSERT_EQ(chip->alert()->buttons().size(), 1);
    QAbstractButton* ok = chip->alert()->buttons().first();
    EXPECT_EQ(ok->text(), "OK");
    QTest::mouseClick(ok, Qt::LeftButton);
    // Closing the alert must clear the error as well, so that the next press starts afresh and
    // raises a new alert.
    EXPECT_FALSE(chip->openError());

    QTest::mouseClick(chip, Qt::LeftButton);
    ASSERT_NE(chip->alert(), nullptr);
    EXPECT_EQ(chip->openError(), EvidenceChip::linkOnlyMessage);
    QTest::keyClick(chip->alert(), Qt::Key_Escape); // dismissed another way
    EXPECT_FALSE(chip->openError());
}

// Checks the height for a given width and the resulting places, with a gap of 6 both ways. If a
// chip were 100 by 24, a width of 418 would hold four in one row, 24 high; 206 would hold two per
// row, 54 high.
TEST(EvidenceChipTest, WrapFlowsToTheWidth)
{
    QList<EvidenceItem> items;
    for (int i = 0; i < 4; ++i)
        items << EvidenceItem{QString::number(i), "file", "/f", QStringLiteral("Evidence number %1").arg(i)};
    EvidenceWrap wrap(items, "t", Qt::black);
    ASSERT_EQ(wrap.chips().size(), 4);
    // Chip 0 stands for the rest: the labels differ in a single digit, and the sums below rely on
    // the chips being equally wide.
    const int chipWidth = wrap.chips()[0]->sizeHint().width();
    const int chipHeight = wrap.chips()[0]->sizeHint().height();
    EXPECT_EQ(wrap.heightForWidth(4 * chipWidth + 3 * 6), chipHeight);
    EXPECT_EQ(wrap.heightForWidth(2 * chipWidth + 6), 2 * chipHeight + 6);
    // Narrower than a single chip: each still gets a row of its own, giving four rows and three
    // gaps.
    EXPECT_EQ(wrap.heightForWidth(10), 4 * chipHeight + 3 * 6);

    // Exactly wide enough for two, so a comparison that is off by one would push chip 1 onto the
    // next row.
    wrap.resize(2 * chipWidth + 6, wrap.heightForWidth(2 * chipWidth + 6));
    wrap.show();
    QApplication::processEvents();
    EXPECT_EQ(wrap.chips()[1]->geometry().topLeft(), QPoint(chipWidth + 6, 0));
    EXPECT_EQ(wrap.chips()[2]->geometry().topLeft(), QPoint(0, chipHeight + 6));
    EXPECT_EQ(wrap.chips()[2]->toolTip(), "Open evidence in the authenticated Approvals preview");
}

// Titles and approval steps come from outside. The markup must show as typed, and so must the two
// spaces in the second string, which plain HTML would fold into one.
TEST(DecisionViewTest, OutsideTextIsNeverMarkup)
{
    ApprovalCard c = presented();
    c.title = QStringLiteral("<b>Bold</b> & <img src=x>");
    c.presentation->onApprove = {QStringLiteral("<i>run</i>  twice")};
    DecisionViewModel model;
    model.showCardFresh(c);
    DecisionView view(&model, Calls{}.callbacks());
    view.resize(540, 620);
    int spaced = 0;
    for (const QLabel* label : view.findChildren<QLabel*>()) {
        const QString plain = label->property("plainText").toString();
        if (plain == c.title || plain == c.presentation->onApprove.first()) {
            ++spaced;
            QTextDocument doc;
            doc.setHtml(label->text());
            // Reads the label's HTML back the way Qt renders it. Non-breaking spaces, which can
            // keep a run of spaces intact, are turned into ordinary ones before comparing with the
            // source.
            EXPECT_EQ(doc.toPlainText().trimmed().replace(QChar::Nbsp, ' '), plain);
        } else if (label->textFormat() != Qt::RichText) {
            // Rules out Qt's automatic format, which would treat text that looks like HTML as
            // markup.
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    // Both outside strings must have been found; otherwise the comparison above could pass without
    // ever running.
    EXPECT_EQ(spaced, 2);
}

TEST(DecisionViewTest, OpenedDetailsComeIntoViewBelowTheirToggle)
{
    // A summary that fills the pane: the toggle sits at its foot and what it
    // opens lies below the fold, as on a small window or at 1.5x.
    ApprovalCard card = presented(true);
    QStringList done;
    for (int i = 1; i <= 14; ++i)
        done << QStringLiteral("Checked part %1 of the release").arg(i);
    QString detail;
    // arg() replaces both %1 markers with the same number, giving "7. Step 7 of the full request".
    for (int i = 1; i <= 30; ++i)
        detail += QStringLiteral("%1. Step %1 of the full request\n").arg(i);
    card.detail = detail;
    card.presentation = ApprovalPresentation{done, {QStringLiteral("Publish")}, {}, true, {}};
    for (const bool embedded : {false, true}) {
        SCOPED_TRACE(embedded ? "embedded" : "panel");
        // A new model for each form; reusing one would start the second pass with the details
        // already open.
        DecisionViewModel model;
        model.showCardFresh(card);
        Calls calls;
        DecisionView view(&model, calls.callbacks(), DecisionViewOptions{embedded, false, std::nullopt});
        view.resize(embedded ? 440 : 540, 620);
        view.show();
        QCoreApplication::processEvents();
        auto* area = qobject_cast<QScrollArea*>(view.detailArea());
        ASSERT_TRUE(area);
        // Scrolls just far enough to show the toggle, with no margin, which puts it at the foot of
        // the pane.
        area->ensureWidgetVisible(view.disclosureButton(), 0, 0);
        QCoreApplication::processEvents();

        view.disclosureButton()->click();
        // Showing the section, laying it out and scrolling to it may each wait for the one before,
        // so a single pass over the events might not be enough.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        ASSERT_TRUE(view.disclosureContent()->isVisible());
        const QRect viewport = area->viewport()->rect();
        const QRect toggle(view.disclosureButton()->mapTo(area->viewport(), QPoint()),
                           view.disclosureButton()->size());
        const QRect opened(view.disclosureContent()->mapTo(area->viewport(), QPoint()),
                           view.disclosureContent()->size());
        EXPECT_TRUE(viewport.contains(toggle)) << "toggle at y " << toggle.y() << " in a pane " << viewport.height();
        // As much of what opened as fits: it fills the pane below the toggle.
        EXPECT_GE(viewport.intersected(opened).height(), std::min(opened.height(), viewport.height() / 2))
            << "opened part at y " << opened.y() << ", " << opened.height() << " high, in a pane "
            << viewport.height() << " high";
    }
}

TEST(DecisionViewTest, AButtonThatWaitsKeepsTheFocusOnTheCard)
{
    // Approve pressed: it waits, disabled. The focus stays on the card rather
    // than moving to the next control (which would scroll the details).
    DecisionViewModel model;
    model.showCardFresh(presented());
    Calls calls;
    DecisionView view(&model, calls.callbacks());
    view.resize(540, 620);
    view.show();
    QApplication::setActiveWindow(&view);
    QCoreApplication::processEvents();
    auto* area = qobject_cast<QScrollArea*>(view.detailArea());
    ASSERT_TRUE(area);
    // Each pass gives one button the focus and then makes it wait. Qt would normally pass the
    // focus of a disabled widget along the tab order; here the view itself must take it.
    for (QAbstractButton* button : {view.approveButton(), view.sendBackButton(), view.dismissButton()}) {
        SCOPED_TRACE(button->text().toStdString());
        // Undoes the previous pass: a disabled button cannot take the focus.
        model.setSubmitting(false);
        area->verticalScrollBar()->setValue(0);
        button->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(button->hasFocus());
        model.setSubmitting(true);
        EXPECT_FALSE(button->isEnabled());
        QWidget* focus = QApplication::focusWidget();
        EXPECT_TRUE(focus == &view) << "focus went to " << (focus ? focus->metaObject()->className() : "nothing")
                                    << " " << (focus ? focus->objectName().toStdString() : std::string());
        EXPECT_EQ(area->verticalScrollBar()->value(), 0);
    }
}

