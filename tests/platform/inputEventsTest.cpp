// Pointer and wheel input on the view canvas turned into its events, through Qt's own input
// processing (implicit grab, double-click detection), on the offscreen platform.
#define QTEST_QPA_MOUSE_HANDLING

#include "platform/platform.h"
#include "platform/widgets.h"
#include "tests/platform/testWindow.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// Each test gets a freshly shown test window and the view canvas looked up by its design name.
// recordedEvents() holds only what the test itself causes, because showTestWindow clears it.
class InputEvents : public ::testing::Test {
  protected:
    void SetUp() override
    {
        window = showTestWindow();
        // An ASSERT in SetUp stops the test before its body runs, so window and view are never
        // null inside a test.
        ASSERT_NE(window, nullptr);
        view = testControl(window, "画板");
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override { closeTestWindow(window); }

    // A client pixel of the view canvas in widget coordinates: its border is one pixel wide.
    static QPoint client(int x, int y) { return {x + 1, y + 1}; }

    // The pointer rests over a client pixel, with nothing recorded yet.
    void hover(int x, int y)
    {
        QTest::mouseMove(view, client(x, y));
        // The move is itself recorded as mouseMoved. Clearing it keeps expectations to the action
        // under test, while Qt still knows the pointer is over the canvas.
        recordedEvents().clear();
    }

    void wheel(int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // A plain vertical turn; the tests count 120 as one notch.
        turn(QPoint(0, delta), modifiers);
    }

    void turn(QPoint angleDelta, Qt::KeyboardModifiers modifiers)
    {
        const QPointF position = client(100, 100);
        // Only the angle delta is set: no pixel delta, no buttons, no scroll phase, not inverted.
        // sendEvent delivers it to the view at once, so it is recorded before turn returns and
        // skips the window system.
        QWheelEvent event(position, view->mapToGlobal(position), QPoint(), angleDelta, Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
    }

    // Owned by Qt; TearDown destroys it through closeTestWindow.
    QWidget* window = nullptr;
    QWidget* view = nullptr;
};

// The distance is the delta over 120, truncated toward zero: 119 and -119 give 0, and -121 gives
// -1. Deltas past the 16-bit range give the same result as its ends, so 40000 and INT32_MAX yield
// 273 like 32767 (32767 / 120 = 273.06), and INT32_MIN yields -273 like -32768.
TEST(WheelDistance, WholeNotchesTruncatedTowardZeroWithinSixteenBits)
{
    struct Case {
        std::int32_t delta;
        std::int32_t distance;
    };
    const Case cases[] = {{120, 1},       {240, 2},         {-120, -1},       {119, 0}, {-119, 0},
                          {-121, -1},     {32767, 273},     {-32768, -273},   {0, 0},   {40000, 273},
                          {-40000, -273}, {INT32_MAX, 273}, {INT32_MIN, -273}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        EXPECT_EQ(wheelDistance(c.delta), c.distance);
    }
}

TEST_F(InputEvents, WheelOverTheCanvasRaisesEveryInputWithItsOwnDistance)
{
    const int deltas[] = {120, 240, -120, 119, -119, -121, 32767, -32768};
    for (const int delta : deltas) {
        // Each call is a separate event, and each is recorded with its own distance rather than a
        // running sum.
        wheel(delta);
    }
    const std::vector<RecordedEvent> expected = {
        {"wheel", {1, 0}}, {"wheel", {2, 0}},  {"wheel", {-1, 0}},  {"wheel", {0, 0}},
        {"wheel", {0, 0}}, {"wheel", {-1, 0}}, {"wheel", {273, 0}}, {"wheel", {-273, 0}},
    };
    // The second parameter is the keys, 0 here because no modifier is held.
    EXPECT_EQ(recordedEvents(), expected);
}

TEST_F(InputEvents, WheelRemaindersAreNotCarriedOver)
{
    // Three 40-unit turns add up to one notch, yet each records 0: a remainder below 120 is
    // dropped, not kept for the next event. The Ctrl turn changes only the keys, to 1.
    wheel(40);
    wheel(40);
    wheel(40, Qt::ControlModifier);
    const std::vector<RecordedEvent> expected = {{"wheel", {0, 0}}, {"wheel", {0, 0}}, {"wheel", {0, 1}}};
    EXPECT_EQ(recordedEvents(), expected);
}

TEST_F(InputEvents, TheWheelZoomsWhateverKeysAreHeldWhileASidewaysTiltRaisesNothing)
{
    // Alt (4), Ctrl+Shift+Alt (7) and Meta (no key bit, so 0) all still give vertical wheel
    // events, and Alt does not turn the wheel sideways here. The two horizontal turns produce no
    // event at all.
    turn(QPoint(0, 120), Qt::AltModifier);
    turn(QPoint(0, -240), Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    turn(QPoint(0, 120), Qt::MetaModifier);
    turn(QPoint(120, 0), Qt::NoModifier);
    turn(QPoint(-120, 0), Qt::ShiftModifier);
    const std::vector<RecordedEvent> expected = {{"wheel", {1, 4}}, {"wheel", {-2, 7}}, {"wheel", {1, 0}}};
    EXPECT_EQ(recordedEvents(), expected);
}

// With altTurnsWheelSideways set and Alt held, the reported x and y swap: a sideways 120 becomes a
// vertical 120, and a vertical -120 becomes a sideways -120. Without Alt, or with the flag clear,
// the reported turn passes through unchanged.
TEST(WheelTurn, AltTurnsTheWheelSidewaysOnlyWhereTheToolkitDoesSo)
{
    struct Case {
        const char* name;
        QPoint reported;
        Qt::KeyboardModifiers modifiers;
        bool altTurnsWheelSideways;
        QPoint turn;
    };
    const Case cases[] = {
        {"X11, Alt: the vertical wheel comes back", {120, 0}, Qt::AltModifier, true, {0, 120}},
        {"X11, Alt: a tilt stays sideways", {0, -120}, Qt::AltModifier, true, {-120, 0}},
        {"X11, Ctrl+Alt", {-240, 0}, Qt::ControlModifier | Qt::AltModifier, true, {0, -240}},
        {"X11, no Alt", {0, 120}, Qt::ShiftModifier, true, {0, 120}},
        {"X11, a plain tilt", {120, 0}, Qt::NoModifier, true, {120, 0}},
        {"elsewhere, Alt", {0, 120}, Qt::AltModifier, false, {0, 120}},
        {"elsewhere, a tilt with Alt", {120, 0}, Qt::AltModifier, false, {120, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wheelTurn(c.reported, c.modifiers, c.altTurnsWheelSideways), c.turn);
    }
}

TEST_F(InputEvents, DoubleClickReportsItsSecondPressOnlyAsDoubleClicked)
{
    hover(10, 20);
    // The expected list shows the pair's second press recorded only as doubleClicked, with no
    // pressed beside it, while both releases are recorded.
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, client(10, 20));
    const std::vector<RecordedEvent> expected = {
        {"pressed", {10, 20, 0}},
        {"released", {10, 20, 0}},
        {"doubleClicked", {10, 20, 0}},
        {"released", {10, 20, 0}},
    };
    EXPECT_EQ(recordedEvents(), expected);
}

TEST_F(InputEvents, KeysCarryCtrlShiftAndAltBits)
{
    struct Case {
        Qt::KeyboardModifiers modifiers;
        std::int32_t keys;
    };
    // Ctrl is bit 1, Shift bit 2 and Alt bit 4. Meta and the keypad flag map to no bit, and the
    // press and release carry the same keys.
    const Case cases[] = {{Qt::NoModifier, 0},
                          {Qt::ControlModifier, 1},
                          {Qt::ShiftModifier, 2},
                          {Qt::ControlModifier | Qt::ShiftModifier, 3},
                          {Qt::AltModifier, 4},
                          {Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, 7},
                          {Qt::MetaModifier | Qt::KeypadModifier, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // Hovering inside the loop clears the previous case's press and release, so each case
        // checks only its own pair.
        hover(5, 6);
        QTest::mouseClick(view, Qt::LeftButton, c.modifiers, client(5, 6));
        const std::vector<RecordedEvent> expected = {{"pressed", {5, 6, c.keys}},
                                                     {"released", {5, 6, c.keys}}};
        EXPECT_EQ(recordedEvents(), expected);
    }
}

TEST_F(InputEvents, DragLeavingTheCanvasKeepsItsEventsClampedUntilTheButtonGoesUp)
{
    hover(100, 100);
    // The press starts a drag. Qt's implicit grab keeps sending moves to the view even once the
    // pointer is outside the window.
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, client(100, 100));
    QTest::mouseMove(view, client(200, 150));
    QTest::mouseMove(view, client(-60, 500)); // beyond the left and bottom edges, outside the window
    QTest::mouseMove(view, client(700, -40)); // beyond the right and top edges
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, client(700, -40));
    // Afterwards only moves over the client area count again.
    QTest::mouseMove(view, client(-60, 500));
    QTest::mouseMove(view, client(12, 13));
    // Client pixels run 0..429 by 0..333 inside the one-pixel border, so (-60,500) clamps to
    // (0,333) and (700,-40) to (429,0). The release takes that clamped point. After the release,
    // the outside move records nothing and (12,13) records as it is.
    const std::vector<RecordedEvent> expected = {
        {"pressed", {100, 100, 0}},  {"mouseMoved", {200, 150, 0}}, {"mouseMoved", {0, 333, 0}},
        {"mouseMoved", {429, 0, 0}}, {"released", {429, 0, 0}},     {"mouseMoved", {12, 13, 0}},
    };
    EXPECT_EQ(recordedEvents(), expected);
}

TEST_F(InputEvents, DragComingBackOverTheCanvasIsReleasedWhereThePointerIs)
{
    hover(429, 333);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, client(429, 333));
    // client(450,340) lies past the bottom-right corner and is recorded clamped to (429,333). The
    // release back over the canvas keeps its own position, and Shift gives keys 2.
    QTest::mouseMove(view, client(450, 340));
    QTest::mouseMove(view, client(300, 200));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::ShiftModifier, client(300, 200));
    const std::vector<RecordedEvent> expected = {
        {"pressed", {429, 333, 0}},
        {"mouseMoved", {429, 333, 0}},
        {"mouseMoved", {300, 200, 0}},
        {"released", {300, 200, 2}},
    };
    EXPECT_EQ(recordedEvents(), expected);
}

TEST_F(InputEvents, PressOnTheBorderStartsNoDrag)
{
    // The bottom-right pixel of the border.
    QTest::mouseMove(view, QPoint(431, 335));
    recordedEvents().clear();
    // In widget coordinates this is client(430,334), outside the client area. The press records
    // nothing, and the move and release that follow record nothing either.
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(431, 335));
    QTest::mouseMove(view, QPoint(-20, -20));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(-20, -20));
    EXPECT_TRUE(recordedEvents().empty());
}

TEST_F(InputEvents, PressOnTheViewGivesItTheFocus)
{
    QWidget* zoomIn = testControl(window, "按钮放大");
    zoomIn->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), zoomIn);
    // A left press takes the focus from the button; after the button is refocused, a right click
    // does the same.
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, client(50, 50));
    EXPECT_EQ(QApplication::focusWidget(), view);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, client(50, 50));

    zoomIn->setFocus();
    QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, client(60, 60));
    EXPECT_EQ(QApplication::focusWidget(), view);
}

} // namespace
