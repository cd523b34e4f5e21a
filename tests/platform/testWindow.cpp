#include "tests/platform/testWindow.h"

#include "app/windowDesign.h"
#include "platform/platform.h"
#include "viewer/viewState.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <array>
#include <cstdlib>
#include <utility>

namespace {

// Before any Qt object exists: never open a window on a real display.
const bool offscreen = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return true;
}();

void record(std::string name, std::vector<std::int32_t> parameters)
{
    recordedEvents().push_back({std::move(name), std::move(parameters)});
}

// The events the test window records, by source and event, with the name each is recorded under.
struct Recording {
    std::string_view source;
    std::int32_t identifier;
    const char* name;
};

constexpr std::array<Recording, 11> recordings = {{
    {windowItself, eventCreated, "created"},
    {windowItself, eventWindowMoved, "moved"},
    {windowItself, eventWindowResized, "resized"},
    {"按钮导入", eventClicked, "import"},
    {"按钮放大", eventClicked, "zoomIn"},
    {"按钮缩小", eventClicked, "zoomOut"},
    {"画板", eventLeftPressed, "pressed"},
    {"画板", eventLeftReleased, "released"},
    {"画板", eventLeftDoubleClicked, "doubleClicked"},
    {"画板", eventMouseMoved, "mouseMoved"},
    {"画板", eventWheelScrolled, "wheel"},
}};

// The handler that records recordings[I] with its parameters: none for the window's events and a
// click, distance and keys for the wheel, x, y and keys for the pointer. The created event records
// whether the view canvas was visible while it ran.
template <std::size_t I> EventHandler recorder()
{
    constexpr Recording recording = recordings[I];
    if constexpr (recording.source == windowItself && recording.identifier == eventCreated) {
        return PlainHandler{[] { record(recordings[I].name, {画板->visible() ? 1 : 0}); }};
    } else if constexpr (recording.identifier == eventWheelScrolled) {
        return PairHandler{[](std::int32_t distance, std::int32_t keys) {
            record(recordings[I].name, {distance, keys});
        }};
    } else if constexpr (recording.identifier < 0) {
        return TripleHandler{[](std::int32_t x, std::int32_t y, std::int32_t keys) {
            record(recordings[I].name, {x, y, keys});
        }};
    } else {
        return PlainHandler{[] { record(recordings[I].name, {}); }};
    }
}

template <std::size_t... I>
std::array<EventBinding, sizeof...(I)> recordingBindings(std::index_sequence<I...>)
{
    return {{{recordings[I].source, recordings[I].identifier, recorder<I>()}...}};
}

const std::array<EventBinding, recordings.size()> bindings =
    recordingBindings(std::make_index_sequence<recordings.size()>());

} // namespace

void PrintTo(const RecordedEvent& event, std::ostream* out)
{
    *out << event.name << "(";
    for (std::size_t i = 0; i < event.parameters.size(); ++i) {
        *out << (i == 0 ? "" : ", ") << event.parameters[i];
    }
    *out << ")";
}

std::vector<RecordedEvent>& recordedEvents()
{
    static std::vector<RecordedEvent> events;
    return events;
}

std::span<const WindowDesign> testDesign()
{
    // The program's main window with the recording bindings in place of the program's handlers.
    static const std::array<WindowDesign, 1> designs = [] {
        WindowDesign window = mainWindowDesign();
        window.bindings = bindings;
        return std::array<WindowDesign, 1>{window};
    }();
    return designs;
}

void initTestPlatform()
{
    (void)offscreen;
    initPlatform(testDesign());
}

QWidget* showTestWindow()
{
    initTestPlatform();
    const auto before = QApplication::topLevelWidgets();
    loadWindow(testWindowIdentifier);
    QWidget* window = nullptr;
    for (QWidget* candidate : QApplication::topLevelWidgets()) {
        if (!before.contains(candidate) && candidate->isWindow() && candidate->isVisible()) {
            window = candidate;
        }
    }
    if (window != nullptr) {
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window);
    }
    recordedEvents().clear();
    return window;
}

QWidget* testControl(QWidget* window, const char* name)
{
    return window->findChild<QWidget*>(QString::fromUtf8(name));
}

Canvas* testCanvas(const char* name)
{
    return std::string_view(name) == "画板" ? 画板 : 画板后台;
}

void closeTestWindow(QWidget* window)
{
    QPointer<QWidget> alive = window;
    delete window;
    (void)QTest::qWaitFor([&] { return alive == nullptr; });
    endPlatform();
}

// Fontconfig keeps its caches for the life of the process; they are not this program's leaks.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

QWidget* shownWindowTitled(const char* caption)
{
    QWidget* found = nullptr;
    for (QWidget* candidate : QApplication::topLevelWidgets()) {
        if (candidate->isVisible() && candidate->windowTitle() == QString::fromUtf8(caption)) {
            found = candidate;
        }
    }
    return found;
}

QWidget* showProgramWindow(ViewState& state)
{
    (void)offscreen;
    initPlatform(programWindowDesign());
    view = &state;
    loadWindow(mainWindowIdentifier);
    const std::string_view caption = mainWindowDesign().caption;
    return shownWindowTitled(std::string(caption).c_str());
}

void ShownTestWindow::SetUp()
{
    window = showTestWindow();
    ASSERT_NE(window, nullptr);
}

void ShownTestWindow::TearDown()
{
    if (window != nullptr) {
        closeTestWindow(window);
    } else {
        endPlatform();
    }
}
