// The window built from a design: placement, size, keyboard rules, focus, drawing, on the offscreen
// platform.
#define QTEST_QPA_MOUSE_HANDLING

#include "display/canvas/canvas.h"
#include "platform/platform.h"
#include "tests/platform/testWindow.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using Window = ShownTestWindow;

// The position is (screen - window) / 2, truncated toward zero. (1920 - 617) / 2 = 651.5 gives
// 651, and (1080 - 431) / 2 gives 324. A screen one pixel larger gives 0. A 600 by 420 screen
// gives -17 / 2 = -8 and -11 / 2 = -5, so the window can start partly off screen.
TEST(CentredWindowPosition, HalvesTheSpareRoomTruncatingTowardZero)
{
    struct Case {
        std::int32_t screenWidth, screenHeight;
        std::int32_t x, y;
    };
    const Case cases[] = {
        {1920, 1080, 651, 324}, {1366, 768, 374, 168}, {618, 432, 0, 0}, {600, 420, -8, -5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.screenWidth) + "x" + std::to_string(c.screenHeight));
        const WindowPosition position = centredWindowPosition(c.screenWidth, c.screenHeight, 617, 431);
        EXPECT_EQ(position.x, c.x);
        EXPECT_EQ(position.y, c.y);
    }
}

TEST_F(Window, OpensCentredWithItsOuterSizeAndFixedFrame)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const WindowPosition expected = centredWindowPosition(screen.width(), screen.height(), 617, 431);
    EXPECT_EQ(window->frameGeometry(), QRect(expected.x, expected.y, 617, 431));
    // Equal minimum and maximum sizes keep the window from being resized.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vistrel"));
}

TEST_F(Window, ControlsSitWhereTheDesignPutsThem)
{
    EXPECT_EQ(control("画板")->geometry(), QRect(8, 8, 432, 336));
    EXPECT_EQ(control("按钮导入")->geometry(), QRect(480, 8, 88, 24));
    EXPECT_EQ(control("按钮缩小")->geometry(), QRect(480, 72, 88, 24));
    EXPECT_EQ(control("标签2")->geometry(), QRect(512, 136, 80, 40));
    EXPECT_TRUE(control("画板")->isVisible());
    EXPECT_FALSE(control("画板后台")->isVisible());
}

TEST_F(Window, TheViewHasTheFocusFirstAndTabWalksTheOrderBothWays)
{
    const char* order[] = {"画板", "按钮导入", "按钮放大", "按钮缩小"};
    EXPECT_EQ(QApplication::focusWidget(), control("画板"));
    // Starting from the view at index 0, each Tab moves one place forward and wraps, so after step
    // Tabs the focus is at step % 4. Eight steps go round twice.
    for (int step = 1; step <= 8; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), control(order[step % 4])) << "Tab " << step;
    }
    for (int step = 1; step <= 8; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        // After eight forward Tabs the focus is back on the view. The first Shift+Tab goes to the
        // last entry, (8 - 1) % 4 = 3.
        EXPECT_EQ(QApplication::focusWidget(), control(order[(8 - step) % 4])) << "Shift+Tab " << step;
    }
    // Focus moves raise no recorded events.
    EXPECT_TRUE(recordedEvents().empty());
}

TEST_F(Window, EnterAndF1DoNothingWhileSpaceActivatesTheFocusedButton)
{
    QWidget* import = control("按钮导入");
    import->setFocus();
    QTest::keyClick(import, Qt::Key_Return);
    QTest::keyClick(import, Qt::Key_Enter);
    QTest::keyClick(import, Qt::Key_F1);
    // Return, Enter and F1 neither click the button nor move the focus.
    EXPECT_TRUE(recordedEvents().empty());
    EXPECT_EQ(QApplication::focusWidget(), import);
    QTest::keyClick(import, Qt::Key_Space);
    const std::vector<RecordedEvent> expected = {{"import", {}}};
    EXPECT_EQ(recordedEvents(), expected);
}

TEST_F(Window, ClickingTheButtonsRaisesTheirClickedEvents)
{
    QTest::mouseClick(control("按钮放大"), Qt::LeftButton);
    QTest::mouseClick(control("按钮缩小"), Qt::LeftButton);
    QTest::mouseClick(control("按钮导入"), Qt::LeftButton);
    const std::vector<RecordedEvent> expected = {{"zoomIn", {}}, {"zoomOut", {}}, {"import", {}}};
    EXPECT_EQ(recordedEvents(), expected);
}

TEST(WindowClosing, EscapeClosesTheWindowFromEveryFocusableControl)
{
    for (const char* name : {"画板", "按钮导入", "按钮放大", "按钮缩小"}) {
        SCOPED_TRACE(name);
        QPointer<QWidget> window = showTestWindow();
        ASSERT_NE(window, nullptr);
        QWidget* focused = testControl(window, name);
        focused->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), focused);
        // The event loop ends once the window has been destroyed.
        bool loopEnded = false;
        // The key is sent from a zero timer so it arrives once exec's loop is running. The guard
        // ends the loop with 1 after five seconds if the window never goes away, turning a hang
        // into a failure.
        QTimer::singleShot(0, [&] { QTest::keyClick(focused, Qt::Key_Escape); });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        guard.start(5000);
        // A result of 0 means the loop ended without the guard firing.
        loopEnded = QApplication::exec() == 0;
        EXPECT_TRUE(loopEnded);
        EXPECT_EQ(window, nullptr);
        // Each control gets its own window and platform start, so the platform is ended on every
        // pass.
        endPlatform();
    }
}

TEST(WindowLoading, CreatedRunsWhileTheWindowIsHiddenThenMovedAndResizedOnce)
{
    initTestPlatform();
    // recordedEvents() is a static list that earlier tests may have filled, so it is emptied
    // before loading.
    recordedEvents().clear();
    loadWindow(testWindowIdentifier);
    // The created handler records whether the view canvas was visible; 0 means it ran before the
    // window was shown. Moved and resized then follow, once each.
    const std::vector<RecordedEvent> expected = {{"created", {0}}, {"moved", {}}, {"resized", {}}};
    EXPECT_EQ(recordedEvents(), expected);
    endPlatform();
}

TEST_F(Window, DrawingIsOnTheDisplayBeforeTheCallReturnsAndRepaintsShowTheArray)
{
    Canvas& view = *testCanvas("画板");
    Canvas& back = *testCanvas("画板后台");
    PaintCounter counter;
    control("画板")->installEventFilter(&counter);
    back.clear();
    EXPECT_EQ(counter.paints, 0) << "a hidden canvas paints nothing";
    // Copies a 40 by 30 block from the back canvas at (0,0) to the view at (10,20). Exactly one
    // paint of the view happens before copyRect returns.
    back.copyRect(0, 0, 40, 30, view, 10, 20);
    EXPECT_EQ(counter.paints, 1);

    // The display asks for the whole canvas again: it shows what was drawn, not the background.
    const QImage shown = control("画板")->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The alpha byte is forced to opaque so the value compares with QImage's ARGB pixels.
    const std::uint32_t face = systemFaceColour() | 0xFF000000u;
    for (int y = 0; y < 334; ++y) {
        for (int x = 0; x < 430; ++x) {
            const bool drawn = x >= 10 && x < 50 && y >= 20 && y < 50;
            // Client pixel (x,y) is widget pixel (x+1,y+1). The copied block, columns 10..49 and
            // rows 20..49, must show the face colour the cleared back canvas held, and every other
            // pixel must be white.
            ASSERT_EQ(shown.pixel(x + 1, y + 1), drawn ? face : 0xFFFFFFFFu) << x << "," << y;
        }
    }
}

TEST_F(Window, BackgroundsUseTheirColoursAndTheFaceColourOfThePalette)
{
    const std::uint32_t face = QApplication::palette().color(QPalette::Button).rgb();
    // systemFaceColour carries no alpha, so it matches the palette's button colour only after the
    // opaque alpha is added.
    EXPECT_EQ(systemFaceColour() | 0xFF000000u, face);
    const QImage whole = window->grab().toImage();
    // (460,200) lies right of the view, which ends at x 440, and left of the buttons, which start
    // at x 480, so it shows the window's own background.
    EXPECT_EQ(whole.pixel(460, 200), face);
    const QImage label = control("标签2")->grab().toImage();
    // Opposite corners of the 80 by 40 label both show its yellow background.
    EXPECT_EQ(label.pixel(0, 0), qRgb(255, 255, 0));
    EXPECT_EQ(label.pixel(79, 39), qRgb(255, 255, 0));
    // The raised text: somewhere a dark pixel has a white one up and to the left of it.
    bool raised = false;
    for (int y = 1; y < 40 && !raised; ++y) {
        for (int x = 1; x < 80 && !raised; ++x) {
            // A pixel counts as dark below gray 64. The scan stops at the first match.
            raised = qGray(label.pixel(x, y)) < 64 && label.pixel(x - 1, y - 1) == qRgb(255, 255, 255);
        }
    }
    EXPECT_TRUE(raised);
}

} // namespace
