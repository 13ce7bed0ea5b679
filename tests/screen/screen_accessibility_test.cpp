// The home screen as assistive technology sees it: roles, names and states, and where the
// keyboard focus goes when a message appears.
#include <functional>

#include <QAccessible>
#include <QAccessibleActionInterface>

#include "home_screen_fixture.h"
#include "screen/logo_view.h"

namespace moltiva {
namespace {

using testing::HomeScreenTest;

// Reads the home screen through Qt's accessibility interfaces, as a screen reader would, and
// follows the keyboard focus as messages come and go. Tests activate the window first, because
// focus is only reported for an active one, then answer the lookup or hand a record straight to
// the status view. The helpers turn widgets into interfaces and walk the window's whole tree, so
// the rule that each focus stop has a name can be checked in several states of the screen.
class ScreenAccessibilityTest : public HomeScreenTest {
protected:
    // Qt keeps the returned interface in its own cache, so callers must not delete it.
    static QAccessibleInterface *accessible(QObject *object)
    {
        return QAccessible::queryAccessibleInterface(object);
    }

    QLabel *messageText() const
    {
        return window->findChild<QLabel *>(QStringLiteral("statusText"));
    }

    // Every object of the window's accessible tree.
    void forEachAccessible(const std::function<void(QAccessibleInterface *)> &visit) const
    {
        // A std::function rather than auto, because the lambda has to call itself by name. It
        // captures itself by reference, which holds since the walk ends before this method
        // returns.
        const std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *node) {
            visit(node);
            for (int i = 0; i < node->childCount(); ++i) {
                walk(node->child(i));
            }
        };
        walk(accessible(window.get()));
    }

    void expectEveryFocusableNamed(const char *where) const
    {
        SCOPED_TRACE(where);
        forEachAccessible([](QAccessibleInterface *node) {
            if (node->state().focusable) {
                // Trimmed, so a name made of spaces counts as missing; the class name in the
                // message tells which widget it was.
                EXPECT_FALSE(node->text(QAccessible::Name).trimmed().isEmpty())
                    << node->object()->metaObject()->className();
            }
        });
    }
};

TEST_F(ScreenAccessibilityTest, TheIndicatorIsABusyProgressBarWithAnItalianName)
{
    showActiveWindow();
    QAccessibleInterface *spinner = accessible(indicator());
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->role(), QAccessible::ProgressBar);
    EXPECT_TRUE(spinner->state().busy);
    EXPECT_EQ(spinner->text(QAccessible::Name), QStringLiteral("Verifica della garanzia in corso"));
    // Nothing is a focus stop yet, not even an invisible one; Alt+R still works.
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    expectEveryFocusableNamed("waiting");
    // Sent to the window itself, as there is no focus widget to receive it.
    QTest::keyClick(window.get(), Qt::Key_R, Qt::AltModifier);
    EXPECT_EQ(service.resets.size(), 1U);
}

TEST_F(ScreenAccessibilityTest, TheMessageTakesTheFocusNamedWithItsWholeText)
{
    // One record for each kind of message, so the focus and naming rules do not hang on a single
    // one.
    const struct {
        const char *name;
        ActivationData record;
    } cases[] = {
        {"active", activeRecord()},
        {"registration", registrationRecord()},
        {"window over", ActivationData{0, false, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        makeWindow();
        showActiveWindow();
        service.lookups.back()->resolve(c.record);
        service.identifiers.back()->resolve(QStringLiteral("device-7"));

        QLabel *text = messageText();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(QApplication::focusWidget(), text);
        QAccessibleInterface *message = accessible(text);
        EXPECT_EQ(message->role(), QAccessible::StaticText);
        // Compared with the message the view reports rather than a literal, so the check follows
        // the wording but still catches a shortened name.
        EXPECT_EQ(message->text(QAccessible::Name), statusView()->shownMessage()->text);
        EXPECT_TRUE(message->state().focused);
        expectEveryFocusableNamed(c.name);

        // The identifier keeps its bare text and says what it is.
        QAccessibleInterface *identifier = accessible(footer());
        EXPECT_EQ(footer()->text(), QStringLiteral("device-7"));
        EXPECT_EQ(identifier->text(QAccessible::Name), QStringLiteral("device-7"));
        // The explanation belongs in the description; put into the name, it would be read as part
        // of the identifier.
        EXPECT_EQ(identifier->text(QAccessible::Description),
                  QStringLiteral("Identificativo del dispositivo"));
        window.reset();
    }
}

TEST_F(ScreenAccessibilityTest, ANewMessageTakesTheFocusOnlyFromWhatItReplaces)
{
    showActiveWindow();
    service.lookups.back()->resolve(activeRecord());
    // Valid only while this message is shown: the registration record below replaces the button,
    // and the pointer must not be used after that.
    auto *ticket = button(QStringLiteral("APRI TICKET ASSISTENZA"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), ticket);

    // The same message again: the button keeps the focus.
    statusView()->showRecord(activeRecord(), now);
    EXPECT_EQ(QApplication::focusWidget(), ticket);
    // A new message replaces the focused button: its text takes the focus.
    statusView()->showRecord(registrationRecord(), now);
    // Looked up anew, since the text label may have been replaced together with the message.
    EXPECT_EQ(QApplication::focusWidget(), messageText());

    // Focus outside the message stays where it is.
    footer()->setFocusPolicy(Qt::TabFocus);
    footer()->setFocus();
    // The message changes once more, but this time the focus is in the footer, which the change
    // does not touch, so taking it would interrupt the user.
    statusView()->showRecord(ActivationData{0, false, true}, now);
    EXPECT_EQ(QApplication::focusWidget(), footer());
}

TEST_F(ScreenAccessibilityTest, ButtonsLinkAndLogoHaveTheirRoles)
{
    showActiveWindow();
    service.lookups.back()->resolve(registrationRecord());

    QAccessibleInterface *registra = accessible(button(QStringLiteral("REGISTRA")));
    EXPECT_EQ(registra->role(), QAccessible::Button);
    EXPECT_EQ(registra->text(QAccessible::Name), QStringLiteral("REGISTRA"));

    QAccessibleInterface *privacy = accessible(button(QStringLiteral("Privacy Policy")));
    // It is a QPushButton like REGISTRA, but it has to announce itself as a link.
    EXPECT_EQ(privacy->role(), QAccessible::Link);
    EXPECT_EQ(privacy->text(QAccessible::Name), QStringLiteral("Privacy Policy"));
    EXPECT_TRUE(privacy->state().focusable);
    QAccessibleActionInterface *actions = privacy->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Assistive technology presses through this interface without mouse or key events, and the
    // page must open just the same.
    actions->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(launched.size(), 1U);
    EXPECT_EQ(launched.front().toString(),
              QStringLiteral("https://store.test/privacy-e-cookie-policy/"));

    // Found by type because the logo carries no text to search for; its name has to be supplied
    // for assistive technology.
    QAccessibleInterface *logo = accessible(window->findChild<LogoView *>());
    EXPECT_EQ(logo->role(), QAccessible::Graphic);
    EXPECT_EQ(logo->text(QAccessible::Name), QStringLiteral("Moltiva"));
}

} // namespace
} // namespace moltiva
