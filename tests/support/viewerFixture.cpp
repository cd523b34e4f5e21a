/*
 * Helpers for viewer tests. They cover a coordinate pattern that can go into the picture store or
 * into a BMP file, per-test temporary paths, canvas pixel dumps and comparison, and a reference
 * rendering of the view. ViewerFixture rebuilds the program's globals and its two canvases before
 * each test. SetUp resets everything through makeDesignCanvases and then runs onWindowCreated, so
 * tests start from the window as created. TearDown unloads the picture and clears the global
 * pointers, which point into fixture members that die with it, and currentGlobals snapshots those
 * globals for before/after checks.
 */
#include "tests/support/viewerFixture.h"

#include "app/onWindowCreated.h"
#include "app/windowDesign.h"
#include "display/store/pictureStore.h"

#include <cstdio>
#include <sstream>

std::uint32_t patternPixel(std::int32_t x, std::int32_t y)
{
    // Red is x * 4, green y * 4 and blue x + y, each kept to its low byte: (3, 5) gives 12, 20 and
    // 8. Below 64, the red and green bytes alone tell x and y apart.
    return opaquePixel(std::uint32_t(x * 4) & 0xFF, std::uint32_t(y * 4) & 0xFF, std::uint32_t(x + y) & 0xFF);
}

std::int32_t addPatternPicture(std::int32_t width, std::int32_t height,
                               const std::function<std::uint32_t(std::int32_t, std::int32_t)>& pixel)
{
    auto picture = allocatePicture(PictureKind::Bmp, width, height);
    // A failed allocation returns 0 and puts nothing into the store.
    if (!picture) {
        return 0;
    }
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            // The caller's pixel function wins when one is given; otherwise the pattern fills the
            // picture row by row.
            picture->pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                pixel ? pixel(x, y) : patternPixel(x, y);
        }
    }
    return addPicture(std::move(*picture));
}

namespace {

// Bytes go out least significant first, as BMP stores numbers: 54 in 4 bytes becomes 0x36, 0, 0,
// 0.
void putLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(std::uint8_t(value >> (8 * i)));
    }
}

bool writeBytes(const std::string& path, const void* data, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(data, 1, size, file) == size;
    // The file is closed even after a short write; success needs both the whole write and a clean
    // close.
    return std::fclose(file) == 0 && written;
}

} // namespace

bool writePatternBmp(const std::string& path, std::int32_t width, std::int32_t height)
{
    // Each row is padded to a multiple of 4 bytes: width 7 gives 21 bytes, padded to 24.
    const std::uint32_t stride = (std::uint32_t(width) * 3 + 3) & ~3u;
    const std::uint32_t dataSize = stride * std::uint32_t(height);
    std::vector<std::uint8_t> bmp;
    bmp.push_back('B');
    bmp.push_back('M');
    // The file size is 54 header bytes (14 for the file header, 40 for the info header) plus the
    // pixel data; then come the reserved word, the pixel offset 54 and the info header size 40.
    putLittleEndian(bmp, 54 + dataSize, 4);
    putLittleEndian(bmp, 0, 4);
    putLittleEndian(bmp, 54, 4);
    putLittleEndian(bmp, 40, 4);
    putLittleEndian(bmp, std::uint32_t(width), 4);
    putLittleEndian(bmp, std::uint32_t(height), 4); // positive: bottom row first
    // One plane, 24 bits per pixel.
    putLittleEndian(bmp, 1, 2);
    putLittleEndian(bmp, 24, 2);
    putLittleEndian(bmp, 0, 4); // no compression
    putLittleEndian(bmp, dataSize, 4);
    putLittleEndian(bmp, 2835, 4);
    putLittleEndian(bmp, 2835, 4);
    putLittleEndian(bmp, 0, 4);
    putLittleEndian(bmp, 0, 4);
    // Rows go out in reverse picture order to match the positive height.
    for (std::int32_t row = height - 1; row >= 0; --row) {
        const std::size_t rowStart = bmp.size();
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint32_t pixel = patternPixel(x, row);
            // Each pixel is stored as blue, green and red bytes.
            bmp.push_back(std::uint8_t(pixel));
            bmp.push_back(std::uint8_t(pixel >> 8));
            bmp.push_back(std::uint8_t(pixel >> 16));
        }
        // resize pads the row with zero bytes up to stride.
        bmp.resize(rowStart + stride, 0);
    }
    return writeBytes(path, bmp.data(), bmp.size());
}

bool writeTextFile(const std::string& path, const std::string& text)
{
    return writeBytes(path, text.data(), text.size());
}

std::string testFilePath(const std::string& name)
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The name is the suite name and test name, or "test" when no test is running.
    std::string prefix = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "test";
    // Slashes, which parameterised test names contain, would otherwise turn part of the name into
    // a subfolder.
    for (char& c : prefix) {
        if (c == '/') {
            c = '_';
        }
    }
    return ::testing::TempDir() + "vistrel-" + prefix + "-" + name;
}

std::vector<std::uint32_t> canvasPixels(const Canvas& canvas)
{
    return std::vector<std::uint32_t>(canvas.pixels(),
                                      canvas.pixels() + std::size_t(canvas.arrayWidth()) *
                                                            std::size_t(canvas.arrayHeight()));
}

::testing::AssertionResult
canvasShows(const Canvas& canvas, const std::function<std::uint32_t(std::int32_t, std::int32_t)>& expected)
{
    std::int64_t wrong = 0;
    std::ostringstream first;
    for (std::int32_t y = 0; y < canvas.arrayHeight(); ++y) {
        for (std::int32_t x = 0; x < canvas.arrayWidth(); ++x) {
            const std::uint32_t want = expected(x, y);
            const std::uint32_t got = canvas.pixel(x, y);
            // Every mismatch is counted, but only the first is described.
            if (got != want && wrong++ == 0) {
                // Coordinates are printed in decimal and colours in hex.
                first << std::hex << "first at (" << std::dec << x << ", " << y << "): got 0x" << std::hex
                      << got << ", expected 0x" << want;
            }
        }
    }
    if (wrong == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << wrong << " pixels differ, " << first.str();
}

std::vector<std::uint32_t> referenceView(std::int32_t id, std::int32_t offsetX, std::int32_t offsetY,
                                         std::int32_t drawWidth, std::int32_t drawHeight)
{
    Canvas shown(designedCanvasSettings("画板"));
    // The back canvas three times the view's outer size each way, as the created handler makes it.
    CanvasSettings backSettings = designedCanvasSettings("画板后台");
    // Sized from the view's outer size, so 432 x 336 gives 1296 x 1008.
    backSettings.width = 3 * shown.width();
    backSettings.height = 3 * shown.height();
    Canvas back(backSettings);
    back.drawPicture(id, offsetX, offsetY, drawWidth, drawHeight);
    // Copies the middle third of the back canvas, starting at the view's (width, height), into the
    // view's top left.
    back.copyRect(shown.width(), shown.height(), shown.width(), shown.height(), shown, 0, 0);
    return canvasPixels(shown);
}

void ViewerFixture::makeDesignCanvases()
{
    // The face colour is set before any canvas is made or cleared.
    setSystemFaceColour(fixtureFace);
    state = ViewState{};
    // view points at the fixture's own state, which lives as long as the fixture.
    view = &state;
    pictureId = 0;
    pictureWidth = 0;
    pictureHeight = 0;
    viewWidth = 0;
    viewHeight = 0;
    dragging = 0;
    dragStartX = 0;
    dragStartY = 0;

    viewCanvas = std::make_unique<Canvas>(designedCanvasSettings("画板"));
    backCanvas = std::make_unique<Canvas>(designedCanvasSettings("画板后台"));
    // The globals borrow the fixture's canvases and dialog; TearDown clears them before the
    // fixture destroys these members.
    画板 = viewCanvas.get();
    画板后台 = backCanvas.get();
    通用对话框 = &dialog;
}

void ViewerFixture::SetUp()
{
    makeDesignCanvases();
    // The created handler runs on the globals set just above.
    onWindowCreated();
}

void ViewerFixture::TearDown()
{
    unloadPicture(pictureId);
    pictureId = 0;
    画板 = nullptr;
    画板后台 = nullptr;
    通用对话框 = nullptr;
    view = nullptr;
}

void ViewerFixture::showPicture(std::int32_t width, std::int32_t height)
{
    // The old picture leaves the store before the new one goes in.
    unloadPicture(pictureId);
    pictureId = addPatternPicture(width, height);
    pictureWidth = width;
    pictureHeight = height;
    // Home is the offset (viewWidth, viewHeight) at scale 1.0; the redraw then draws the picture
    // there.
    state = ViewState{viewWidth, viewHeight, 1.0};
    redrawView();
}

ViewerGlobals currentGlobals()
{
    // The order follows ViewerGlobals' fields. view must be set, so call this only between SetUp
    // and TearDown.
    return {view->offsetX, view->offsetY, view->scale, pictureId,  pictureWidth, pictureHeight,
            viewWidth,     viewHeight,    dragging,    dragStartX, dragStartY};
}
