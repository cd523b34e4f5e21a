// vistrel-bench: times the viewer's drawing operations on in-memory canvases, one repetition per
// output line (milliseconds), so that other tools can run the same cases side by side.
//
//   vistrel-bench redraw (--raw FILE W H | --synthetic W H) --scale S --view tl|mid
//                 --target view|redraw [--repeat N] [--dump OUT] [--kind bmp|png|icon] [--one-thread]
//   vistrel-bench drag [--source X Y] [--repeat N]
//   vistrel-bench decode FILE [--repeat N]
//   vistrel-bench bandwidth [--repeat N]         (GB/s per line instead of milliseconds)
//   vistrel-bench sweep --synthetic W H --scales S1,S2,... [--repeat N] [--kind bmp|png|icon]
//                 [--one-thread]   (a table, see bench/README.md)
//
// --kind: the synthetic picture is an opaque Bmp (the default), a Png whose pixels all have an alpha
// below 255 (blended over white as drawn), or an Icon with one pixel in four transparent.
// --one-thread: large shrinking draws are not shared with the scaler's second thread.
//
// Setup is untimed, and one untimed warm-up repetition runs before the timed ones. Failure: a non-zero
// exit and one line on stderr.

#include "app/onWindowCreated.h"
#include "app/windowDesign.h"
#include "display/canvas/canvas.h"
#include "display/scaler/scaler.h"
#include "display/store/pictureStore.h"
#include "viewer/viewState.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "vistrel-bench: %s\n", message.c_str());
    std::exit(1);
}

std::int64_t parseInteger(const char* text, const char* what)
{
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0) {
        fail(std::string("bad ") + what + ": " + text);
    }
    return value;
}

double parseDouble(const char* text, const char* what)
{
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value > 0) || value > 1e300) {
        fail(std::string("bad ") + what + ": " + text);
    }
    return value;
}

// Runs the operation once untimed, then `repeat` times, printing each time in milliseconds. `before`
// (untimed) runs before every repetition.
void timeRepetitions(std::int64_t repeat, const std::function<void()>& before,
                     const std::function<void()>& operation, const std::function<void()>& after)
{
    for (std::int64_t i = 0; i <= repeat; ++i) {
        before();
        const auto start = std::chrono::steady_clock::now();
        operation();
        const auto stop = std::chrono::steady_clock::now();
        after();
        if (i > 0) {
            std::printf("%.6f\n", std::chrono::duration<double, std::milli>(stop - start).count());
        }
    }
}

// Noise over hard-edged blocks and a gradient: averaging has something to do everywhere.
std::uint32_t syntheticPixel(std::uint64_t x, std::uint64_t y)
{
    std::uint64_t h = x * 0x9E3779B97F4A7C15ull ^ (y + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    const std::uint32_t block = ((x / 61 + y / 47) % 2 == 0) ? 200 : 40;
    const auto red = std::uint32_t((block + (h & 0x3F)) & 0xFF);
    const auto green = std::uint32_t((x * 255 / 4096 + ((h >> 8) & 0x1F)) & 0xFF);
    const auto blue = std::uint32_t((y % 256) ^ ((h >> 16) & 0xFF));
    return opaquePixel(red, green, blue);
}

std::int32_t makeSyntheticPicture(std::int64_t width, std::int64_t height, const std::string& kind)
{
    const PictureKind pictureKind = kind == "png"    ? PictureKind::Png
                                    : kind == "icon" ? PictureKind::Icon
                                                     : PictureKind::Bmp;
    auto picture = allocatePicture(pictureKind, width, height);
    if (!picture) {
        fail("cannot make a picture of that size");
    }
    if (pictureKind == PictureKind::Icon) {
        if (!picture->mask.allocate(picture->pixels.size())) {
            fail("cannot make a picture of that size");
        }
    }
    for (std::int64_t y = 0; y < height; ++y) {
        std::uint32_t* row = picture->pixels.data() + y * width;
        for (std::int64_t x = 0; x < width; ++x) {
            const std::uint32_t pixel = syntheticPixel(std::uint64_t(x), std::uint64_t(y));
            if (pictureKind == PictureKind::Png) {
                // Alpha 1 to 254, from the pixel's own noise.
                row[x] = (pixel & 0xFFFFFFu) | (1 + (pixel * 0x9E3779B1u >> 24) % 254) << 24;
            } else {
                row[x] = pixel;
            }
            if (pictureKind == PictureKind::Icon) {
                picture->mask.data()[y * width + x] = (pixel * 0x9E3779B1u >> 30) == 0 ? 1 : 0;
            }
        }
    }
    return addPicture(std::move(*picture));
}

// Raw 32-bit little-endian words 0xFFRRGGBB, rows packed, stored as they are.
std::int32_t readRawPicture(const char* fileName, std::int64_t width, std::int64_t height)
{
    auto picture = allocatePicture(PictureKind::Bmp, width, height);
    if (!picture) {
        fail("cannot make a picture of that size");
    }
    std::FILE* file = std::fopen(fileName, "rb");
    if (file == nullptr) {
        fail(std::string("cannot open ") + fileName);
    }
    const std::size_t count = picture->pixels.size();
    std::vector<unsigned char> bytes(count * 4);
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    if (got != bytes.size()) {
        fail(std::string(fileName) + ": shorter than W x H x 4 bytes");
    }
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* b = bytes.data() + 4 * i;
        picture->pixels[i] =
            std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | 0xFF000000u;
    }
    return addPicture(std::move(*picture));
}

// The main window's two canvases as the program has them once the window is created: laid out from
// the window design, then the back canvas grown by the created handler. They become 画板 and 画板后台,
// with `view` at home.
struct WindowCanvases {
    WindowCanvases()
    {
        view = &state;
        画板 = viewCanvas.get();
        画板后台 = backCanvas.get();
        onWindowCreated();
    }
    ViewState state{};
    std::unique_ptr<Canvas> viewCanvas = std::make_unique<Canvas>(designedCanvasSettings("画板"));
    std::unique_ptr<Canvas> backCanvas = std::make_unique<Canvas>(designedCanvasSettings("画板后台"));
};

void dumpView(const Canvas& viewCanvas, const std::string& fileName)
{
    std::vector<unsigned char> bytes;
    bytes.reserve(std::size_t(viewCanvas.clientWidth()) * std::size_t(viewCanvas.clientHeight()) * 4);
    for (std::int32_t y = 0; y < viewCanvas.clientHeight(); ++y) {
        for (std::int32_t x = 0; x < viewCanvas.clientWidth(); ++x) {
            const std::uint32_t p = viewCanvas.pixel(x, y);
            for (int shift = 0; shift < 32; shift += 8) {
                bytes.push_back(static_cast<unsigned char>(p >> shift));
            }
        }
    }
    std::FILE* file = std::fopen(fileName.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
        fail("cannot write " + fileName);
    }
}

struct Options {
    std::vector<std::string> positional;
    std::int64_t repeat = 1;
    std::string rawFile;
    std::int64_t width = -1;
    std::int64_t height = -1;
    bool synthetic = false;
    double scale = 0;
    std::string viewPlace;
    std::string target;
    std::string dumpFile;
    // The middle third of the back canvas: the view's outer size in from its top-left corner.
    std::int64_t sourceX = designedCanvasSettings("画板").width;
    std::int64_t sourceY = designedCanvasSettings("画板").height;
    std::vector<double> scales;
    std::string kind = "bmp";
    bool oneThread = false;
};

Options parseOptions(int argc, char** argv)
{
    Options options;
    auto need = [&](int i, int count) {
        if (i + count >= argc) {
            fail(std::string(argv[i]) + " needs " + std::to_string(count) + " value(s)");
        }
    };
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--repeat") {
            need(i, 1);
            options.repeat = parseInteger(argv[++i], "repeat count");
            if (options.repeat < 1) {
                fail("--repeat must be at least 1");
            }
        } else if (arg == "--raw") {
            need(i, 3);
            options.rawFile = argv[i + 1];
            options.width = parseInteger(argv[i + 2], "width");
            options.height = parseInteger(argv[i + 3], "height");
            i += 3;
        } else if (arg == "--synthetic") {
            need(i, 2);
            options.synthetic = true;
            options.width = parseInteger(argv[i + 1], "width");
            options.height = parseInteger(argv[i + 2], "height");
            i += 2;
        } else if (arg == "--scale") {
            need(i, 1);
            options.scale = parseDouble(argv[++i], "scale");
        } else if (arg == "--view") {
            need(i, 1);
            options.viewPlace = argv[++i];
        } else if (arg == "--target") {
            need(i, 1);
            options.target = argv[++i];
        } else if (arg == "--dump") {
            need(i, 1);
            options.dumpFile = argv[++i];
        } else if (arg == "--scales") {
            need(i, 1);
            const std::string list = argv[++i];
            for (std::size_t from = 0; from <= list.size();) {
                const std::size_t comma = std::min(list.find(',', from), list.size());
                options.scales.push_back(parseDouble(list.substr(from, comma - from).c_str(), "scale"));
                from = comma + 1;
            }
        } else if (arg == "--kind") {
            need(i, 1);
            options.kind = argv[++i];
            if (options.kind != "bmp" && options.kind != "png" && options.kind != "icon") {
                fail("--kind must be bmp, png or icon");
            }
        } else if (arg == "--one-thread") {
            options.oneThread = true;
        } else if (arg == "--source") {
            need(i, 2);
            options.sourceX = parseInteger(argv[i + 1], "source x");
            options.sourceY = parseInteger(argv[i + 2], "source y");
            i += 2;
        } else if (arg.rfind("--", 0) == 0) {
            fail("unknown option " + arg);
        } else {
            options.positional.push_back(arg);
        }
    }
    return options;
}

int runRedraw(const Options& options)
{
    if (!options.positional.empty()) {
        fail("unexpected argument " + options.positional.front());
    }
    if (options.synthetic == !options.rawFile.empty()) {
        fail("redraw needs one of --raw FILE W H and --synthetic W H");
    }
    if (options.width <= 0 || options.height <= 0) {
        fail("the picture must be at least 1 x 1");
    }
    if (options.scale <= 0) {
        fail("redraw needs --scale S");
    }
    if (options.viewPlace != "tl" && options.viewPlace != "mid") {
        fail("--view must be tl or mid");
    }
    if (options.target != "view" && options.target != "redraw") {
        fail("--target must be view or redraw");
    }
    const std::int32_t id = options.synthetic
                                ? makeSyntheticPicture(options.width, options.height, options.kind)
                                : readRawPicture(options.rawFile.c_str(), options.width, options.height);
    const std::int64_t drawWidth = truncToInt(double(options.width) * options.scale);
    const std::int64_t drawHeight = truncToInt(double(options.height) * options.scale);
    WindowCanvases window;
    Canvas* viewCanvas = window.viewCanvas.get();
    std::int64_t viewX = 0;
    std::int64_t viewY = 0;
    if (options.viewPlace == "mid") {
        viewX = std::max<std::int64_t>(0, (drawWidth - viewCanvas->clientWidth()) / 2);
        viewY = std::max<std::int64_t>(0, (drawHeight - viewCanvas->clientHeight()) / 2);
    }

    if (options.target == "view") {
        timeRepetitions(
            options.repeat, [] {},
            [&] {
                viewCanvas->clear();
                viewCanvas->drawPictureWide(id, -viewX, -viewY, drawWidth, drawHeight);
            },
            [] {});
    } else {
        // The viewer draws through 32-bit sizes and offsets; beyond them it would draw something else.
        if (drawWidth > INT32_MAX || drawHeight > INT32_MAX || viewX > INT32_MAX - viewWidth ||
            viewY > INT32_MAX - viewHeight) {
            fail("--target redraw needs the scaled picture and its offsets within 32 bits");
        }
        pictureId = id;
        pictureWidth = std::int32_t(options.width);
        pictureHeight = std::int32_t(options.height);
        timeRepetitions(
            options.repeat,
            [&] {
                window.state = ViewState{viewWidth - viewX, viewHeight - viewY, options.scale};
            },
            [] { redrawView(); }, [] {});
    }
    if (!options.dumpFile.empty()) {
        dumpView(*viewCanvas, options.dumpFile);
    }
    return 0;
}

int runDrag(const Options& options)
{
    if (!options.positional.empty()) {
        fail("unexpected argument " + options.positional.front());
    }
    WindowCanvases window;
    Canvas& back = *window.backCanvas;
    const std::int32_t id = makeSyntheticPicture(back.clientWidth(), back.clientHeight(), "bmp");
    back.drawPicture(id, 0, 0);
    unloadPicture(id);
    if (options.sourceX < INT32_MIN || options.sourceX > INT32_MAX || options.sourceY < INT32_MIN ||
        options.sourceY > INT32_MAX) {
        fail("--source beyond 32 bits");
    }
    timeRepetitions(
        options.repeat, [] {},
        [&] {
            back.copyRect(std::int32_t(options.sourceX), std::int32_t(options.sourceY), viewWidth, viewHeight,
                          *window.viewCanvas, 0, 0);
        },
        [] {});
    return 0;
}

int runDecode(const Options& options)
{
    if (options.positional.size() != 1) {
        fail("decode needs one FILE");
    }
    const std::string& fileName = options.positional.front();
    std::int32_t id = 0;
    timeRepetitions(
        options.repeat, [] {}, [&] { id = replacePicture(id, [&] { return fileName; }); },
        [&] {
            if (id == 0) {
                fail(fileName + ": cannot load this picture");
            }
        });
    return 0;
}

// One thread's sequential read bandwidth in GB/s: the median of `repeat` sums over 512 MB, far more
// than the caches hold.
std::vector<double> readBandwidths(std::int64_t repeat)
{
    std::vector<std::uint64_t> words(std::size_t(64) << 20);
    for (std::size_t i = 0; i < words.size(); ++i) {
        words[i] = i * 0x9E3779B97F4A7C15ull;
    }
    std::vector<double> rates;
    volatile std::uint64_t sink = 0;
    for (std::int64_t i = 0; i <= repeat; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::uint64_t sum = 0;
        for (std::uint64_t word : words) {
            sum += word;
        }
        sink = sink + sum;
        const auto stop = std::chrono::steady_clock::now();
        if (i > 0) {
            rates.push_back(double(words.size() * 8) / std::chrono::duration<double>(stop - start).count() /
                            1e9);
        }
    }
    return rates;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int runBandwidth(const Options& options)
{
    if (!options.positional.empty()) {
        fail("unexpected argument " + options.positional.front());
    }
    for (double rate : readBandwidths(options.repeat)) {
        std::printf("%.3f\n", rate);
    }
    return 0;
}

// For each scale: the median of `repeat` whole redrawViews (view mid, as `redraw --target redraw`), the
// read floor (the bytes of the picture under the part of the back canvas drawn, 4 a pixel, at the
// read bandwidth measured in this run) and the ratio. The picture's summed table is built (and timed)
// first, so the rows show the steady state; the first draw at 1/16 or below would otherwise build it.
int runSweep(const Options& options)
{
    if (!options.positional.empty()) {
        fail("unexpected argument " + options.positional.front());
    }
    if (!options.synthetic || options.width <= 0 || options.height <= 0 || options.scales.empty()) {
        fail("sweep needs --synthetic W H and --scales S1,S2,...");
    }
    const double bandwidth = median(readBandwidths(5));
    const std::int32_t id = makeSyntheticPicture(options.width, options.height, options.kind);
    // The first shrinking draw of a large Png or masked picture makes its copy: one such draw into 16 x 16
    // pixels, timed, over the back canvas's colour as the view's redraw draws.
    const std::uint32_t under = designedCanvasSettings("画板后台").backgroundColour.resolve();
    std::vector<std::uint32_t> corner(16 * 16);
    const auto firstStart = std::chrono::steady_clock::now();
    drawScaled(*renderPicture(id), PixelTarget{corner.data(), 16, 16, 16}, 0, 0, options.width - 1,
               options.height - 1, ScaleQuality::areaAverage, under);
    const double firstMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - firstStart).count();
    const auto tableStart = std::chrono::steady_clock::now();
    const std::size_t tableBytes = prepareSummedTable(*renderPicture(id), under);
    const double tableMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tableStart).count();
    const double pictureBytes = double(options.width) * double(options.height) * 4;
    std::printf("read bandwidth: %.1f GB/s (one thread, sequential, median of 5)\n", bandwidth);
    std::printf("drawing: %s\n",
                options.oneThread ? "one thread (--one-thread)" : "large draws shared with a second thread");
    std::printf("first shrinking draw (16 x 16 pixels; a large Png's or masked picture's copy is made in "
                "it): %.1f ms\n",
                firstMs);
    if (tableBytes == 0) {
        std::printf("summed table: not made\n");
    } else {
        std::printf("summed table: built in %.1f ms, %.1f MB (%.2f x the picture's %.1f MB)\n", tableMs,
                    double(tableBytes) / 1e6, double(tableBytes) / pictureBytes, pictureBytes / 1e6);
    }
    std::printf("\n| picture | scale | redraw ms | read floor ms | ratio | 1.5 x floor + 1 ns/pixel |\n");
    std::printf("|---|---|---|---|---|---|\n");

    WindowCanvases window;
    ViewState& state = window.state;
    const Canvas* back = window.backCanvas.get();
    const Canvas* viewCanvas = window.viewCanvas.get();
    pictureId = id;
    pictureWidth = std::int32_t(options.width);
    pictureHeight = std::int32_t(options.height);
    for (double scale : options.scales) {
        const std::int64_t drawWidth = truncToInt(double(options.width) * scale);
        const std::int64_t drawHeight = truncToInt(double(options.height) * scale);
        if (drawWidth > INT32_MAX || drawHeight > INT32_MAX) {
            fail("the scaled picture must stay within 32 bits");
        }
        const std::int64_t viewX = std::max<std::int64_t>(0, (drawWidth - viewCanvas->clientWidth()) / 2);
        const std::int64_t viewY = std::max<std::int64_t>(0, (drawHeight - viewCanvas->clientHeight()) / 2);
        std::vector<double> times;
        for (std::int64_t i = 0; i <= options.repeat; ++i) {
            state = ViewState{viewWidth - viewX, viewHeight - viewY, scale};
            const auto start = std::chrono::steady_clock::now();
            redrawView();
            const auto stop = std::chrono::steady_clock::now();
            if (i > 0) {
                times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
            }
        }
        // The part of the back canvas the picture covers, and the picture pixels under it.
        const double left = double(state.offsetX);
        const double top = double(state.offsetY);
        const double coveredWidth = std::max(
            0.0, std::min(double(back->clientWidth()), left + double(drawWidth)) - std::max(0.0, left));
        const double coveredHeight = std::max(
            0.0, std::min(double(back->clientHeight()), top + double(drawHeight)) - std::max(0.0, top));
        const double readBytes = coveredWidth / double(drawWidth) * double(options.width) * coveredHeight /
                                 double(drawHeight) * double(options.height) * 4;
        const double floorMs = readBytes / (bandwidth * 1e9) * 1e3;
        const double budgetMs = 1.5 * floorMs + coveredWidth * coveredHeight * 1e-6;
        const double ms = median(times);
        std::printf("| %lld x %lld | %g | %.3f | %.3f | %.2f | %.3f |\n",
                    static_cast<long long>(options.width), static_cast<long long>(options.height), scale, ms,
                    floorMs, ms / floorMs, budgetMs);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fail("usage: vistrel-bench redraw|drag|decode|bandwidth|sweep ...");
    }
    const std::string command = argv[1];
    const Options options = parseOptions(argc, argv);
    setScalerSecondThread(options.oneThread ? SecondDrawingThread::never
                                            : SecondDrawingThread::forLargeDraws);
    if (command == "redraw") {
        return runRedraw(options);
    }
    if (command == "drag") {
        return runDrag(options);
    }
    if (command == "decode") {
        return runDecode(options);
    }
    if (command == "bandwidth") {
        return runBandwidth(options);
    }
    if (command == "sweep") {
        return runSweep(options);
    }
    fail("unknown command " + command);
}
