#pragma once

// The program's window with handlers that record every event they get, built offscreen.

#include "app/windowDesign.h"
#include "platform/design/design.h"
#include "viewer/viewState.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

struct RecordedEvent {
    std::string name;
    std::vector<std::int32_t> parameters;
    bool operator==(const RecordedEvent&) const = default;
};

void PrintTo(const RecordedEvent& event, std::ostream* out);

std::vector<RecordedEvent>& recordedEvents();

constexpr std::int32_t testWindowIdentifier = mainWindowIdentifier;

// The program's main window, its controls as the program's design has them (the canvases land in
// 画板 and 画板后台, the dialog in 通用对话框), with recording bindings in place of the program's: every
// handler appends to recordedEvents(), and the window's moved and resized events and the view's
// double-click are bound too.
std::span<const WindowDesign> testDesign();

// The toolkit runs offscreen; the platform is brought up with the test design, once per process.
void initTestPlatform();

// Builds and shows the test window, active, with its events recorded from now on.
QWidget* showTestWindow();

// The control of the test window's widget tree by its name in the design.
QWidget* testControl(QWidget* window, const char* name);

// The canvas "画板" or "画板后台" of the window last built.
Canvas* testCanvas(const char* name);

// Destroys the test window and waits until it is gone.
void closeTestWindow(QWidget* window);

// A visible top-level window with that caption, or null.
QWidget* shownWindowTitled(const char* caption);

// The program's own window, with the program's handlers, built from its design offscreen: the platform
// brought up with programWindowDesign(), `view` pointed at the state, the main window loaded. The
// shown window, or null.
QWidget* showProgramWindow(ViewState& state);

// Each test starts with the test window shown and active, and ends with it closed.
class ShownTestWindow : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    QWidget* control(const char* name) const { return testControl(window, name); }

    QPointer<QWidget> window;
};

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};
