// The home screen's reset: Alt+R, its dialogs, the focus and a failed reset.
#include <string>

#include <QDialog>
#include <QPointer>

#include "home_screen_fixture.h"

namespace moltiva {
namespace {

// Exercises the home screen's reset through the keyboard and settles each reset request by hand.
// SetUp leaves the window active with an active record and an identifier shown and the focus on
// the message text, which press() relies on. A press adds an entry to service.resets that stays
// pending until a test resolves or fails it; dialogs() then tells what that opened.
class HomeScreenResetTest : public testing::HomeScreenTest {
protected:
    void SetUp() override
    {
        HomeScreenTest::SetUp();
        showActiveWindow();
        service.lookups.back()->resolve(activeRecord());
        service.identifiers.back()->resolve(QStringLiteral("device-7"));
        ASSERT_EQ(QApplication::focusWidget(), messageText());
    }

    // The key goes to the current focus widget, so the shortcut is tried from wherever a test has
    // moved the focus.
    static void press(Qt::KeyboardModifiers modifiers)
    {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, modifiers);
    }

    QLabel *messageText() const
    {
        return window->findChild<QLabel *>(QStringLiteral("statusText"));
    }

    // Filters by visibility because a closed dialog remains a child of the window until it is
    // deleted.
    QList<QDialog *> dialogs() const
    {
        QList<QDialog *> open;
        for (auto *dialog : window->findChildren<QDialog *>()) {
            if (dialog->isVisible()) {
                open.append(dialog);
            }
        }
        return open;
    }

    QString statusText() const { return messageText()->text(); }
};

TEST_F(HomeScreenResetTest, AltRResetsThenConfirmsAndOkCloses)
{
    const QString before = statusText();
    press(Qt::AltModifier);
    ASSERT_EQ(service.resets.size(), 1U);
    EXPECT_TRUE(dialogs().isEmpty());

    service.resets.back()->resolve({});
    ASSERT_EQ(dialogs().size(), 1);
    // OK leads to the dialog's deletion; QPointer turns null then, where a plain pointer would
    // dangle.
    QPointer<QDialog> dialog = dialogs().front();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("RESETTED"));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(dialog->findChild<QLabel *>(QStringLiteral("dialogContent"))->text().isEmpty());
    const auto buttons = dialog->findChildren<QPushButton *>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.front()->text(), QStringLiteral("OK"));

    buttons.front()->click();
    // Waits for the deletion itself, not just for the dialog to be hidden.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 5000));
    // The reset neither redraws the status view nor looks the status up again.
    EXPECT_EQ(statusText(), before);
    EXPECT_EQ(service.lookups.size(), 1U);
    EXPECT_EQ(service.identifiers.size(), 1U);
}

TEST_F(HomeScreenResetTest, TwoQuickPressesGiveTwoResetsAndTwoDialogs)
{
    press(Qt::AltModifier);
    press(Qt::AltModifier);
    ASSERT_EQ(service.resets.size(), 2U);
    // Settled in the reverse order of the presses: each reset opens its own dialog, whichever
    // finishes first.
    service.resets[1]->resolve({});
    service.resets[0]->resolve({});
    EXPECT_EQ(dialogs().size(), 2);
}

TEST_F(HomeScreenResetTest, OtherCombinationsWithRDoNothing)
{
    // Two of these contain Alt, so the shortcut has to match the modifiers exactly rather than
    // test for Alt among them.
    const Qt::KeyboardModifiers others[] = {
        Qt::NoModifier,
        Qt::ControlModifier,
        Qt::AltModifier | Qt::ShiftModifier,
        Qt::ControlModifier | Qt::AltModifier,
    };
    for (const auto modifiers : others) {
        SCOPED_TRACE(static_cast<int>(modifiers));
        press(modifiers);
    }
    EXPECT_TRUE(service.resets.empty());
    EXPECT_TRUE(dialogs().isEmpty());
}

TEST_F(HomeScreenResetTest, WorksWhileAButtonHasTheFocus)
{
    QTest::keyClick(messageText(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), button(QStringLiteral("APRI TICKET ASSISTENZA")));
    press(Qt::AltModifier);
    EXPECT_EQ(service.resets.size(), 1U);
}

TEST_F(HomeScreenResetTest, WorksAfterTheFocusedButtonIsReplacedByANewMessage)
{
    QTest::keyClick(messageText(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), button(QStringLiteral("APRI TICKET ASSISTENZA")));
    // The new message takes the focused button away. Unless the focus moves on to the new text,
    // the next press has no widget inside the screen to start from.
    statusView()->showRecord(registrationRecord(), now);
    EXPECT_EQ(QApplication::focusWidget(), messageText());
    press(Qt::AltModifier);
    EXPECT_EQ(service.resets.size(), 1U);
}

TEST_F(HomeScreenResetTest, AFailedResetShowsNoDialogAndIsLogged)
{
    const QString before = statusText();
    press(Qt::AltModifier);
    ASSERT_EQ(service.resets.size(), 1U);
    service.resets.back()->fail("reset broke");

    EXPECT_TRUE(dialogs().isEmpty());
    // Compares the whole captured output, so a second line or a repeated report would fail too.
    EXPECT_EQ(console.text(), "Unhandled asynchronous error: reset broke\n");
    EXPECT_EQ(statusText(), before);
    // The shortcut still works afterwards.
    press(Qt::AltModifier);
    // The failed request stays in the list, hence 2.
    EXPECT_EQ(service.resets.size(), 2U);
}

} // namespace
} // namespace moltiva
