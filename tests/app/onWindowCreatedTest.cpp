/*
 * Tests the window-created handler against the viewer fixture. It must measure the view canvas and
 * size the back canvas to three times the view in each direction. It must also put the view
 * offsets at one view size, clear only the dragging flag, and leave exactly the state the fixture
 * itself starts from. SetUp swaps in a back canvas that records each resize, and points the
 * handler's global at it. A last test calls the second label's feedback handler with extreme
 * arguments.
 */
#include "app/onWindowCreated.h"

#include "app/onLabel2Feedback.h"
#include "app/windowDesign.h"
#include "tests/support/viewerFixture.h"

#include <utility>
#include <vector>

namespace {

// A canvas that records every resize it is given.
class RecordingCanvas : public Canvas {
  public:
    using Canvas::Canvas;
    std::vector<std::pair<std::int32_t, std::int32_t>> sizes;

  protected:
    // Logs the size after each change, so two separate setter calls show up as two entries.
    void sizeChanged() override { sizes.emplace_back(width(), height()); }
};

class WindowCreatedTest : public ViewerFixture {
  protected:
    void SetUp() override
    {
        makeDesignCanvases();
        auto recording = std::make_unique<RecordingCanvas>(designedCanvasSettings("画板后台"));
        recordingBack = recording.get();
        // The global is reassigned as well as the fixture's pointer, because the handler resizes
        // whichever canvas that global names.
        backCanvas = std::move(recording);
        画板后台 = backCanvas.get();
    }
    RecordingCanvas* recordingBack = nullptr;
};

TEST_F(WindowCreatedTest, MeasuresTheViewSizesTheBackCanvasAndGoesHome)
{
    // Left alone: they keep whatever they hold.
    pictureId = 0;
    dragStartX = 7;
    dragStartY = -3;
    dragging = 1;
    state = ViewState{5, 6, 0.5};

    onWindowCreated();

    // The measured view is 432 x 336, so the back canvas becomes 1296 x 1008. Home offsets of one
    // view size put the view in the middle third of the back canvas.
    EXPECT_EQ(viewWidth, 432);
    EXPECT_EQ(viewHeight, 336);
    EXPECT_EQ(view->offsetX, 432);
    EXPECT_EQ(view->offsetY, 336);
    EXPECT_EQ(view->scale, 1.0);
    EXPECT_EQ(dragging, 0);
    EXPECT_EQ(dragStartX, 7);
    EXPECT_EQ(dragStartY, -3);
    EXPECT_EQ(pictureId, 0);
    EXPECT_EQ(pictureWidth, 0);
    EXPECT_EQ(pictureHeight, 0);

    // Width first, then height, each its own resize.
    const std::vector<std::pair<std::int32_t, std::int32_t>> resizes = {{1296, 72}, {1296, 1008}};
    EXPECT_EQ(recordingBack->sizes, resizes);
    EXPECT_EQ(backCanvas->width(), 1296);
    EXPECT_EQ(backCanvas->height(), 1008);
    EXPECT_EQ(backCanvas->arrayWidth(), 1296);
    EXPECT_EQ(backCanvas->arrayHeight(), 1008);
    EXPECT_FALSE(backCanvas->visible());
    EXPECT_TRUE(canvasShows(*backCanvas, [](std::int32_t, std::int32_t) { return fixtureFace; }));
    // Nothing is drawn: the view stays white.
    EXPECT_TRUE(viewCanvas->visible());
    // The view's pixel array is two pixels narrower and shorter than its measured 432 x 336.
    EXPECT_EQ(viewCanvas->arrayWidth(), 430);
    EXPECT_EQ(viewCanvas->arrayHeight(), 334);
    EXPECT_TRUE(canvasShows(*viewCanvas, [](std::int32_t, std::int32_t) { return viewWhite; }));
}

// The state the viewer tests start from is the one the created handler leaves.
TEST_F(WindowCreatedTest, LeavesTheStateTheViewerFixtureStartsFrom)
{
    onWindowCreated();
    const ViewerGlobals created = currentGlobals();
    const auto back = canvasPixels(*backCanvas);
    const bool backVisible = backCanvas->visible();
    // The fixture is set up again after the handler has run, and its globals, back pixels and back
    // visibility must come out identical.
    ViewerFixture::SetUp();
    EXPECT_TRUE(currentGlobals() == created);
    EXPECT_EQ(canvasPixels(*backCanvas), back);
    EXPECT_EQ(backCanvas->visible(), backVisible);
}

TEST_F(WindowCreatedTest, BackCanvasIsThreeTimesTheViewEachWay)
{
    struct Case {
        const char* name;
        std::int32_t viewWidth;
        std::int32_t viewHeight;
        std::int32_t backWidth;
        std::int32_t backHeight;
    };
    // For example, a 10 x 4 view gives a 30 x 12 back canvas and home offsets of 10 and 4.
    const Case cases[] = {
        {"small", 10, 4, 30, 12},
        {"wide", 500, 30, 1500, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        viewCanvas->setWidth(c.viewWidth);
        viewCanvas->setHeight(c.viewHeight);
        onWindowCreated();
        EXPECT_EQ(viewWidth, c.viewWidth);
        EXPECT_EQ(viewHeight, c.viewHeight);
        EXPECT_EQ(backCanvas->width(), c.backWidth);
        EXPECT_EQ(backCanvas->height(), c.backHeight);
        EXPECT_EQ(view->offsetX, c.viewWidth);
        EXPECT_EQ(view->offsetY, c.viewHeight);
    }
}

TEST(Label2Feedback, DoesNothing)
{
    // With the view null, the handler passes only by never touching it.
    view = nullptr;
    onLabel2Feedback(1, 2);
    onLabel2Feedback(INT32_MIN, INT32_MAX);
    SUCCEED();
}

} // namespace
