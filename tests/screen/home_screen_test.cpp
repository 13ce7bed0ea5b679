// The home screen: what a showing starts, what it shows, and the store pages it opens.
#include <algorithm>
#include <string>

#include <QAbstractAnimation>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QVariantAnimation>

#include "home_screen_fixture.h"
#include "screen/logo_view.h"

namespace moltiva {
namespace {

using testing::HomeScreenTest;

// Checks the home screen from showing to store page: which requests a showing starts, what their
// results change, and how buttons, keyboard, colours and layout behave. The scripted service keeps
// requests in the order they were made, so back() is the newest, and a test settles them when it
// chooses. Results take effect within resolve() or fail(), so the checks can follow directly.
// Failures are read from the captured console, where countOf reveals both missing and repeated
// reports. The logo test at the end needs neither window nor service.
std::size_t countOf(const std::string &text, const std::string &part)
{
    std::size_t count = 0;
    // The search resumes one character after each match, so overlapping matches count: "aaa"
    // contains "aa" twice, at 0 and at 1.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Joined with a failure's own message, so that countOf matches the complete report and not the
// message on its own.
const std::string unhandled = "Unhandled asynchronous error: ";

TEST_F(HomeScreenTest, ShowingStartsTheLookupThenTheIdentifierRequest)
{
    showWindow();
    // Comparing the whole list checks the order and also that nothing else was called.
    EXPECT_EQ(service.calls, (std::vector<std::string>{"getDaysRemaining", "getMacAddress"}));
    ASSERT_NE(indicator(), nullptr);
    EXPECT_TRUE(indicator()->isVisible());
    EXPECT_TRUE(footer()->text().isEmpty());
    EXPECT_FALSE(shownKind().has_value());
}

TEST_F(HomeScreenTest, FirstShowingStartsWithTheScreenLaterOnesOnceThePaintCame)
{
    // Built, the screen has had the lookup prepared, the preferences opened and its first
    // showing's requests started: all of them run off the UI thread.
    EXPECT_EQ(service.lookupPreparations, 1);
    // These counts are read before show(): SetUp has only built the window, so the constructor
    // must have started the work.
    EXPECT_EQ(service.initStates, 1);
    EXPECT_EQ(service.calls, (std::vector<std::string>{"getDaysRemaining", "getMacAddress"}));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QCoreApplication::processEvents();
    // Still the two calls from construction; being exposed must not start a second pair for the
    // first showing.
    EXPECT_EQ(service.calls.size(), 2U);
    // A later showing starts its requests once it has been painted.
    window->hide();
    window->show();
    // show() has returned but no events have run, so the paint that triggers the requests has not
    // happened yet.
    EXPECT_EQ(service.calls.size(), 2U);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.calls.size() == 4; }));
    EXPECT_EQ(service.calls[2], "getDaysRemaining");
    EXPECT_EQ(service.calls[3], "getMacAddress");
    EXPECT_EQ(service.initStates, 1);
    EXPECT_EQ(service.lookupPreparations, 1);
    // The window icon follows the first paint.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QApplication::windowIcon().isNull(); }));
}

TEST_F(HomeScreenTest, ARecordThatCameBeforeTheFirstPaintIsInTheFirstFrame)
{
    // The requests exist since construction, so both can be answered while the window is still
    // hidden.
    service.lookups.back()->resolve(activeRecord());
    service.identifiers.back()->resolve(QStringLiteral("device-7"));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(shownKind(), StatusKind::active);
    EXPECT_EQ(footer()->text(), QStringLiteral("device-7"));
    EXPECT_EQ(indicator(), nullptr);
}

TEST_F(HomeScreenTest, StatusAndIdentifierAreShownInWhicheverOrderTheyArrive)
{
    for (const bool statusFirst : {true, false}) {
        SCOPED_TRACE(statusFirst ? "status first" : "identifier first");
        // Each new window makes its own pair of requests, which are then the last in the service's
        // lists; back() therefore never picks those of an earlier window.
        makeWindow();
        showWindow();
        const auto resolveStatus = [&] { service.lookups.back()->resolve(activeRecord()); };
        const auto resolveIdentifier = [&] {
            service.identifiers.back()->resolve(QStringLiteral("device-7"));
        };

        if (statusFirst) {
            resolveStatus();
            EXPECT_EQ(shownKind(), StatusKind::active);
            EXPECT_TRUE(footer()->text().isEmpty());
            resolveIdentifier();
        } else {
            resolveIdentifier();
            EXPECT_EQ(footer()->text(), QStringLiteral("device-7"));
            EXPECT_FALSE(shownKind().has_value());
            EXPECT_NE(indicator(), nullptr);
            resolveStatus();
        }
        EXPECT_EQ(shownKind(), StatusKind::active);
        EXPECT_EQ(footer()->text(), QStringLiteral("device-7"));
        const auto *text = window->findChild<QLabel *>(QStringLiteral("statusText"));
        ASSERT_NE(text, nullptr);
        // The expected date comes from localDateText(0), matching the 0 in activeRecord(), because
        // the local day of a fixed instant depends on the time zone the test runs in.
        EXPECT_EQ(text->text(),
                  QStringLiteral("Pickup & Return attiva su Acme X1 fino al ") + localDateText(0));
        EXPECT_EQ(indicator(), nullptr);
        // makeWindow() builds the new window before its assignment destroys the old one. Dropping
        // this one here keeps the two cases' windows from existing side by side.
        window.reset();
    }
}

TEST_F(HomeScreenTest, FailedRequestsKeepTheIndicatorAndAnEmptyFooterAndAreLogged)
{
    showWindow();
    service.lookups.back()->fail("lookup broke");
    service.identifiers.back()->fail("identifier broke");

    // A failed lookup leaves the screen in its waiting state: the indicator goes on turning and no
    // message replaces it.
    ASSERT_NE(indicator(), nullptr);
    EXPECT_TRUE(indicator()->isVisible());
    EXPECT_TRUE(indicator()->isAnimating());
    EXPECT_TRUE(footer()->text().isEmpty());
    const std::string log = console.text();
    // The newline in the pattern pins the end of the message, and a count of exactly 1 rules out
    // double reporting.
    EXPECT_EQ(countOf(log, unhandled + "lookup broke\n"), 1U) << log;
    EXPECT_EQ(countOf(log, unhandled + "identifier broke\n"), 1U) << log;
}

TEST_F(HomeScreenTest, IndicatorAnimatesOnlyWhileShown)
{
    showWindow();
    auto *spinner = indicator();
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isAnimating());

    window->hide();
    // The same indicator survives hiding and showing, so the pointer stays usable until a record
    // arrives.
    EXPECT_FALSE(spinner->isAnimating());
    showWindow();
    EXPECT_TRUE(spinner->isAnimating());

    // This answers the second showing's lookup; the first one's stays pending. The indicator is
    // gone afterwards, so spinner must not be used below this line.
    service.lookups.back()->resolve(registrationRecord());
    EXPECT_EQ(indicator(), nullptr);
    // Looks at all animations left under the window, since one still running would keep waking the
    // program behind a finished screen.
    for (const auto *animation : window->findChildren<QAbstractAnimation *>()) {
        EXPECT_NE(animation->state(), QAbstractAnimation::Running);
    }
}

TEST_F(HomeScreenTest, EachShowStartsNewRequestsAndKeepsTheLastResultsMeanwhile)
{
    showWindow();
    service.lookups.back()->resolve(registrationRecord());
    service.identifiers.back()->resolve(QStringLiteral("first"));

    window->hide();
    showWindow();
    EXPECT_EQ(service.lookups.size(), 2U);
    EXPECT_EQ(service.identifiers.size(), 2U);
    // The second pair of requests is pending here, yet the first results remain: showing again
    // does not put the screen back into its waiting state.
    EXPECT_EQ(shownKind(), StatusKind::registration);
    EXPECT_EQ(footer()->text(), QStringLiteral("first"));

    service.lookups.back()->resolve(activeRecord());
    service.identifiers.back()->resolve(QStringLiteral("second"));
    EXPECT_EQ(shownKind(), StatusKind::active);
    EXPECT_EQ(footer()->text(), QStringLiteral("second"));
}

TEST_F(HomeScreenTest, ResultsArrivingAfterTheScreenIsGoneAreDropped)
{
    showActiveWindow();
    // With the lookup still pending no message holds the focus, so there may be no focus widget.
    // QTest then sends the key to the focus window, which is why the window has to be active.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::AltModifier);
    ASSERT_EQ(service.resets.size(), 1U);
    // Leaves three requests pending, a lookup, an identifier and a reset, whose continuations
    // belong to a screen that no longer exists.
    window.reset();

    service.lookups.back()->resolve(activeRecord());
    service.identifiers.back()->resolve(QStringLiteral("late"));
    service.resets.back()->resolve({});
    EXPECT_EQ(console.text(), "");
    // A late reset must not open its dialog as a window of its own either.
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

TEST_F(HomeScreenTest, ButtonsOpenTheirPagesWithTheIdentifierEncoded)
{
    const struct {
        bool active;
        const char *label;
        bool needsIdentifier;
        const char *address;
    } cases[] = {
        {true, "APRI TICKET ASSISTENZA", true, "https://store.test/ticket/?mac=a%20b%26c%3Dd"},
        {false, "REGISTRA", true, "https://store.test/attiva-garanzia/?mac=a%20b%26c%3Dd"},
        {false, "Privacy Policy", false, "https://store.test/privacy-e-cookie-policy/"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        makeWindow();
        // The list belongs to the fixture and outlives the window, so the previous case's address
        // has to go before the size is checked.
        launched.clear();
        showWindow();
        service.lookups.back()->resolve(c.active ? activeRecord() : registrationRecord());
        auto *pressed = button(QString::fromLatin1(c.label));
        ASSERT_NE(pressed, nullptr);
        EXPECT_EQ(pressed->accessibleName(), pressed->text());
        EXPECT_TRUE(pressed->isEnabled());

        // Taken after the showing, so the footer's own request is already counted and only the
        // press can add one.
        const auto requestsBefore = service.identifiers.size();
        pressed->click();
        if (c.needsIdentifier) {
            // The page has to wait for its identifier: nothing opens between the press and the
            // answer.
            EXPECT_TRUE(launched.empty());
            ASSERT_EQ(service.identifiers.size(), requestsBefore + 1);
            // The identifier contains characters that have a meaning in a query. The space becomes
            // %20, & becomes %26 and = becomes %3D, so "a b&c=d" stays one mac value instead of
            // splitting into mac and c.
            service.identifiers.back()->resolve(QStringLiteral("a b&c=d"));
        } else {
            EXPECT_EQ(service.identifiers.size(), requestsBefore);
        }
        ASSERT_EQ(launched.size(), 1U);
        EXPECT_EQ(launched.front().toString(QUrl::FullyEncoded).toStdString(), c.address);
        // Decoding gives the identifier back unchanged; the page without an identifier has no
        // query at all.
        EXPECT_EQ(launched.front().query(QUrl::FullyDecoded).toStdString(),
                  c.needsIdentifier ? "mac=a b&c=d" : "");
        window.reset();
    }
}

TEST_F(HomeScreenTest, PressesAreIndependentAndAFailedIdentifierOpensNothing)
{
    showWindow();
    service.lookups.back()->resolve(registrationRecord());
    auto *registra = button(QStringLiteral("REGISTRA"));
    ASSERT_NE(registra, nullptr);
    registra->click();
    registra->click();
    const auto count = service.identifiers.size();
    ASSERT_GE(count, 3U); // the footer's request and one per press

    // With three requests, index 1 belongs to the first press and index 2 to the second. Failing
    // the first must not hold back or cancel the second.
    service.identifiers[count - 2]->fail("no identifier");
    EXPECT_TRUE(launched.empty());
    service.identifiers[count - 1]->resolve(QStringLiteral("id"));
    ASSERT_EQ(launched.size(), 1U);
    EXPECT_EQ(launched.front().toString().toStdString(),
              "https://store.test/attiva-garanzia/?mac=id");
    EXPECT_EQ(countOf(console.text(), unhandled + "no identifier\n"), 1U);
}

TEST_F(HomeScreenTest, ALauncherThatFailsIsLoggedAndTheScreenGoesOn)
{
    // The launcher reads this flag at each call, so setting it after SetUp built the window still
    // takes effect.
    launcherSucceeds = false;
    showWindow();
    service.lookups.back()->resolve(registrationRecord());
    auto *privacy = button(QStringLiteral("Privacy Policy"));
    ASSERT_NE(privacy, nullptr);
    privacy->click();
    privacy->click();

    // The launcher records the address before it reports failure, so both attempts are listed
    // although neither succeeded.
    EXPECT_EQ(launched.size(), 2U);
    EXPECT_EQ(countOf(console.text(),
                      unhandled + "Could not open https://store.test/privacy-e-cookie-policy/"),
              2U)
        << console.text();
    EXPECT_EQ(shownKind(), StatusKind::registration);
}

TEST_F(HomeScreenTest, KeyboardReachesAndPressesTheButtons)
{
    showActiveWindow();
    service.lookups.back()->resolve(registrationRecord());
    auto *text = window->findChild<QLabel *>(QStringLiteral("statusText"));
    EXPECT_EQ(QApplication::focusWidget(), text);

    auto *registra = button(QStringLiteral("REGISTRA"));
    auto *privacy = button(QStringLiteral("Privacy Policy"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), registra);
    // The footer's request is still pending and included here; each key press below must add
    // exactly one more.
    const auto requestsBefore = service.identifiers.size();
    QTest::keyClick(registra, Qt::Key_Space);
    EXPECT_EQ(service.identifiers.size(), requestsBefore + 1);
    QTest::keyClick(registra, Qt::Key_Return);
    EXPECT_EQ(service.identifiers.size(), requestsBefore + 2);

    QTest::keyClick(registra, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), privacy);
    // Key_Enter is the keypad's key and distinct from the Key_Return used above. This page needs
    // no identifier, so it opens within the key press.
    QTest::keyClick(privacy, Qt::Key_Enter);
    EXPECT_EQ(launched.size(), 1U);
    QTest::keyClick(privacy, Qt::Key_Space);
    EXPECT_EQ(launched.size(), 2U);
    // The stops go round: text, REGISTRA, Privacy Policy, and back.
    QTest::keyClick(privacy, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), text);
    QTest::keyClick(text, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), privacy);
}

TEST_F(HomeScreenTest, PageIsBlackAndTheFilledButtonIsGreen)
{
    showWindow();
    service.lookups.back()->resolve(registrationRecord());
    service.identifiers.back()->resolve(QStringLiteral("device-7"));
    // Needed before the grab: the new message's layout is still to run, and the button's position
    // is read below.
    settle();
    auto *registra = button(QStringLiteral("REGISTRA"));
    ASSERT_NE(registra, nullptr);

    const QImage frame = window->grab().toImage();
    const qreal dpr = frame.devicePixelRatio();
    const auto at = [&](QPoint p) {
        // Points are in window coordinates, the image in device pixels. At a ratio of 2, (797, 2)
        // is read from pixel (1594, 4).
        return frame.pixelColor(QPointF(p.x() * dpr, p.y() * dpr).toPoint());
    };
    for (const QPoint p : {QPoint(2, 2), QPoint(797, 2), QPoint(2, 597), QPoint(797, 597)}) {
        EXPECT_EQ(at(p), QColor(Qt::black)) << p.x() << "," << p.y();
    }
    // Inside the button, left of its label.
    const QRect box(registra->mapTo(window.get(), QPoint(0, 0)), registra->size());
    // The value is opaque alpha FF followed by red 81, green D8 and blue 42. The second sample,
    // near the top edge, shows that the fill is not confined to the middle.
    EXPECT_EQ(at(QPoint(box.left() + 8, box.center().y())).rgba(), 0xFF81D842U);
    EXPECT_EQ(at(QPoint(box.left() + 8, box.top() + 6)).rgba(), 0xFF81D842U);
}

TEST_F(HomeScreenTest, NothingIsClippedInTheWindow)
{
    showWindow();
    service.lookups.back()->resolve(registrationRecord());
    service.identifiers.back()->resolve(QStringLiteral("0123456789abcdef0123456789abcdef"));
    settle();
    const QRect windowRect(QPoint(0, 0), window->size());
    for (auto *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisible() || widget == page()) {
            continue;
        }
        // A widget's position is relative to its parent, so nested ones have to be mapped to the
        // window before comparing.
        const QRect box(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
        EXPECT_TRUE(windowRect.contains(box)) << widget->metaObject()->className();
        // heightForWidth() is -1 for a widget whose height does not depend on its width, and the
        // check then passes; for wrapped text it demands room for every line.
        EXPECT_GE(widget->height(), widget->heightForWidth(widget->width()))
            << widget->metaObject()->className();
        EXPECT_GE(widget->width(), widget->minimumSizeHint().width())
            << widget->metaObject()->className();
    }
}

// Run by its own CTest entry with QT_SCALE_FACTOR=2, where the widget's pixel ratio is 2.
TEST(LogoView, UsesTheDoubleSizeImageOnADoubleDensityScreen)
{
    LogoView logo;
    // No layout sizes a widget that stands alone, so it gets its preferred size by hand.
    logo.resize(logo.sizeHint());
    ASSERT_EQ(logo.sizeHint(), QSize(320, 96));
    // In an ordinary run at another ratio the comparison below would have nothing to compare with,
    // so the test skips itself.
    if (logo.devicePixelRatio() != 2) {
        GTEST_SKIP() << "needs a pixel ratio of 2";
    }

    // The grab has the black page behind the logo.
    const QImage drawn = logo.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage logo2x(QStringLiteral(":/assets/logo_moltiva@2x.png"));
    // Qt gives an image loaded from an @2x name a ratio of 2, and drawImage would then paint it at
    // half its pixel size.
    logo2x.setDevicePixelRatio(1.0); // compare pixel for pixel
    QImage sharp(drawn.size(), QImage::Format_RGB32);
    sharp.fill(Qt::black);
    // The temporary painter ends with this statement, so the image is complete before its pixels
    // are read. Drawing over black blends transparent edges as the page does.
    QPainter(&sharp).drawImage(0, 0, logo2x);
    // 320 x 96 at a ratio of 2. Equal sizes also keep the loops below within both images.
    ASSERT_EQ(drawn.size(), QSize(640, 192));
    int differing = 0;
    for (int y = 0; y < sharp.height(); ++y) {
        for (int x = 0; x < sharp.width(); ++x) {
            const QColor a = drawn.pixelColor(x, y);
            const QColor b = sharp.pixelColor(x, y);
            // A channel may be off by up to 2, which leaves room for rounding in the blending; a
            // difference of 3 counts. An enlarged single-size image would differ far more along
            // its edges.
            if (std::abs(a.red() - b.red()) > 2 || std::abs(a.green() - b.green()) > 2 ||
                std::abs(a.blue() - b.blue()) > 2) {
                ++differing;
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

} // namespace
} // namespace moltiva
