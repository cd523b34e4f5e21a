/*
 * Builds and runs the windows that a checked design describes, with Qt as the toolkit, and carries
 * events from the widgets to the program's handlers. State lives in one file-level Platform
 * record: the design span, the window records that own their canvases and dialogs, the exit
 * routines, and a flag that holds back event delivery. The required order is initPlatform, then
 * loadWindow for each window, then runEventLoop, and endPlatform last; runProgram calls the
 * program's main and then endPlatform. While windows are being built, and while the platform is
 * being taken down or failing, deliveryHeld keeps every handler from running.
 */
#include "platform/platform.h"

#include "display/toolkit/toolkitCanvas.h"
#include "platform/fileDialog.h"
#include "platform/widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// The record owns the canvas and the dialog, so the pointers written into the program's variables
// stay valid until destroyWindows clears the window list.
struct ControlRecord {
    const ControlDesign* design = nullptr;
    std::unique_ptr<ToolkitCanvas> canvas;
    std::unique_ptr<DesktopOpenFileDialog> dialog;
};

struct WindowRecord {
    const WindowDesign* design = nullptr;
    // Watched as a plain widget: while it is being destroyed it is no longer a WindowWidget.
    QPointer<QWidget> widget;
    WindowWidget* frame = nullptr; // the same widget, while it lives
    std::vector<ControlRecord> controls;
};

// designs stays empty until initPlatform has accepted them, so findWindow finds nothing before
// that. loopExitCode stays 0 when no loop ever ran.
struct Platform {
    std::span<const WindowDesign> designs;
    std::vector<void (*)()> exitRoutines;
    std::vector<std::unique_ptr<WindowRecord>> windows;
    bool deliveryHeld = false;
    int loopExitCode = 0;
    void* (*allocator)(std::size_t) = nullptr;
};

Platform platform;

// The program reads no command line: the toolkit sees its name alone, so no argument it would take
// (-qwindowtitle, -qwindowgeometry, -style, -reverse, -platform, ...) changes the window.
char programName[] = "vistrel";
// QApplication keeps references to argc and argv, so both are file-level objects that outlive it
// rather than locals.
char* toolkitArgv[] = {programName, nullptr};
int toolkitArgc = 1;

// The application is created on first use, so fatalError can show its box even before initPlatform
// has run.
QApplication* application()
{
    if (QApplication::instance() == nullptr) {
        new QApplication(toolkitArgc, toolkitArgv);
        prepareToolkitDialogs();
        // Screen readers learn which controls are text and which is the picture.
        QAccessible::installFactory(accessibleControl);
        // The platform ends the loop itself once the last window has been destroyed, not merely closed.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    return qApp;
}

std::uint32_t paletteFace()
{
    // Returns the palette's button colour as a QRgb. initPlatform installs it as the lookup behind
    // the system face colour.
    return QApplication::palette().color(QPalette::Button).rgb();
}

const WindowDesign* findWindow(std::int32_t identifier)
{
    const auto found =
        std::find_if(platform.designs.begin(), platform.designs.end(),
                     [&](const WindowDesign& window) { return window.identifier == identifier; });
    return found == platform.designs.end() ? nullptr : &*found;
}

// A window that is being destroyed no longer counts, although its pointer is cleared only later.
bool anyWindowAlive(const QObject* goingAway = nullptr)
{
    return std::any_of(platform.windows.begin(), platform.windows.end(), [&](const auto& window) {
        return window->widget != nullptr && window->widget != goingAway;
    });
}

// The widgets go with their windows; the canvases and dialogs the program may still point at go
// after them.
void destroyWindows()
{
    for (auto& window : platform.windows) {
        // data() is null for a window Qt has already destroyed, and deleting null does nothing.
        // Deleting a live window emits destroyed, which ends a running loop once no window is
        // left.
        delete window->widget.data();
    }
    platform.windows.clear();
}

QString qtText(std::string_view text)
{
    // A string_view need not end in a null character, so its length is passed explicitly.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The handlers of the control's events are looked up here, once; its widgets call them directly.
BoundEvent bindEvent(const WindowRecord& window, std::string_view source, std::int32_t identifier)
{
    // The handler is copied into the BoundEvent at build time, so later calls skip the search
    // through the bindings.
    return BoundEvent(boundHandler(*window.design, source, identifier));
}

CanvasEvents canvasEvents(const WindowRecord& window, std::string_view canvas)
{
    CanvasEvents events;
    events.leftPressed = bindEvent(window, canvas, eventLeftPressed);
    events.leftReleased = bindEvent(window, canvas, eventLeftReleased);
    events.leftDoubleClicked = bindEvent(window, canvas, eventLeftDoubleClicked);
    events.rightPressed = bindEvent(window, canvas, eventRightPressed);
    events.rightReleased = bindEvent(window, canvas, eventRightReleased);
    events.mouseMoved = bindEvent(window, canvas, eventMouseMoved);
    events.wheelScrolled = bindEvent(window, canvas, eventWheelScrolled);
    return events;
}

void buildControl(WindowRecord& window, const ControlDesign& design, QWidget*& built)
{
    // Every widget is a child of the window, so Qt destroys it along with the window.
    QWidget* parent = window.widget;
    ControlRecord record;
    record.design = &design;
    built = nullptr;
    switch (design.kind) {
    case ControlKind::label:
        built = new LabelWidget(design, parent);
        built->setGeometry(design.left, design.top, design.width, design.height);
        break;
    case ControlKind::canvas: {
        // Owned by the record, while its widget is owned by the window. If the window goes first,
        // the canvas's QPointer becomes null and its destructor deletes nothing.
        record.canvas =
            std::make_unique<ToolkitCanvas>(canvasSettings(design), parent, design.left, design.top);
        built = record.canvas->widget();
        // A control without a Tab place gets NoFocus, so neither the pointer nor Tab can give it
        // the focus.
        built->setFocusPolicy(design.tabIndex >= 0 ? Qt::StrongFocus : Qt::NoFocus);
        // Mouse tracking makes moves without a pressed button reach CanvasInput, so they can raise
        // mouseMoved.
        built->setMouseTracking(true);
        built->installEventFilter(new CanvasInput(canvasEvents(window, design.name), *record.canvas));
        if (design.canvasVariable != nullptr) {
            *design.canvasVariable = record.canvas.get();
        }
        break;
    }
    case ControlKind::pushButton: {
        auto* button = new QPushButton(qtText(design.text), parent);
        button->setGeometry(design.left, design.top, design.width, design.height);
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setFocusPolicy(design.tabIndex >= 0 ? Qt::StrongFocus : Qt::NoFocus);
        QObject::connect(button, &QPushButton::clicked, button,
                         [clicked = bindEvent(window, design.name, eventClicked)] { clicked.raise(); });
        built = button;
        break;
    }
    case ControlKind::openFileDialog: {
        // A dialog has no widget of its own, so built stays null and none of the widget settings
        // below apply to it. Its record is still kept.
        record.dialog = std::make_unique<DesktopOpenFileDialog>(parent);
        record.dialog->filter = std::string(design.filter);
        record.dialog->title = std::string(design.title);
        record.dialog->initialFolder = std::string(design.initialFolder);
        record.dialog->defaultExtension = std::string(design.defaultExtension);
        record.dialog->firstFileType = design.firstFileType;
        if (design.dialogVariable != nullptr) {
            *design.dialogVariable = record.dialog.get();
        }
        break;
    }
    }
    if (built != nullptr) {
        built->setObjectName(qtText(design.name));
        // A label is named by what it shows; a push button without a name of its own keeps the
        // toolkit's, its caption.
        const std::string_view name = design.accessibleName.empty() && design.kind == ControlKind::label
                                          ? design.text
                                          : design.accessibleName;
        if (!name.empty()) {
            built->setAccessibleName(qtText(name));
        }
        if (!design.accessibleDescription.empty()) {
            built->setAccessibleDescription(qtText(design.accessibleDescription));
        }
        built->setVisible(design.visible);
    }
    // Each design control gets exactly one record, in design order, whether or not it has a
    // widget.
    window.controls.push_back(std::move(record));
}

void buildWindow(WindowRecord& window)
{
    const WindowDesign& design = *window.design;
    window.frame = new WindowWidget(design);
    window.widget = window.frame;
    if (!design.iconResource.empty()) {
        window.widget->setWindowIcon(QIcon(qtText(design.iconResource)));
    }
    std::vector<QWidget*> stacking;
    // Sized to the number of controls, which a sound design makes larger than every Tab index, and
    // filled by index. For example, four controls with indexes 1 and 0 fill slots 0 and 1, and the
    // resize below trims the list to 2.
    std::vector<QPointer<QWidget>> tabOrder(design.controls.size());
    std::size_t focusable = 0;
    for (const ControlDesign& control : design.controls) {
        QWidget* built = nullptr;
        buildControl(window, control, built);
        if (built != nullptr) {
            stacking.push_back(built);
        }
        if (built != nullptr && control.tabIndex >= 0) {
            tabOrder[std::size_t(control.tabIndex)] = built;
            focusable = std::max(focusable, std::size_t(control.tabIndex) + 1);
        }
    }
    // The first control of the design lies on top.
    for (auto widget = stacking.rbegin(); widget != stacking.rend(); ++widget) {
        (*widget)->raise();
    }
    tabOrder.resize(focusable);
    // One filter watches both the window and each focusable control.
    auto* rules = new KeyboardRules(window.widget, tabOrder);
    window.widget->installEventFilter(rules);
    for (const QPointer<QWidget>& widget : tabOrder) {
        widget->installEventFilter(rules);
    }
    for (std::size_t i = 1; i < tabOrder.size(); ++i) {
        // Qt's Tab chain is linked pairwise in index order: 0 to 1, 1 to 2, and so on.
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }
    // The window passes the focus on when it is activated: at first to the start of the Tab order.
    if (!tabOrder.empty()) {
        tabOrder.front()->setFocus();
    }
    // Only a running loop is ended: asked outside one, Qt would end every loop started later at once.
    QObject::connect(window.widget, &QObject::destroyed, qApp, [](QObject* goingAway) {
        // Connected with qApp as the receiver, so this runs whenever any window is destroyed, as
        // long as the application lives.
        if (QThread::currentThread()->loopLevel() > 0 && !anyWindowAlive(goingAway)) {
            QCoreApplication::exit(0);
        }
    });
}

} // namespace

std::string fatalErrorText(std::string_view message)
{
    return "运行时出错!\n\n错误信息：" + std::string(message) + "\n";
}

void fatalError(std::string_view message)
{
    // Holding delivery first means no handler runs while the message box spins its own event loop.
    platform.deliveryHeld = true;
    application();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("错误"),
                    QString::fromStdString(fatalErrorText(message)), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    // The exit routines are dropped unrun; the platform's own resources go, then the process.
    platform.exitRoutines.clear();
    destroyWindows();
    delete qApp;
    // _Exit skips atexit handlers and static destructors. On POSIX systems the status -1 is seen
    // as 255.
    std::_Exit(-1);
}

void initPlatform(std::span<const WindowDesign> designs)
{
    application();
    setSystemFaceLookup(paletteFace);
    std::error_code error;
    // On Linux this link names the running executable. Making its folder the current directory
    // lets relative file names resolve next to the program. Any failure leaves the directory
    // unchanged.
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        std::filesystem::current_path(program.parent_path(), error);
    }
    // fatalError does not return, so designs are stored only once they have passed the check.
    if (!designIsSound(designs)) {
        fatalError("载入窗口模板数据段出错!");
    }
    platform.designs = designs;
}

void setBlockAllocator(void* (*allocator)(std::size_t))
{
    platform.allocator = allocator;
}

void* allocateBlock(std::size_t size)
{
    void* block = platform.allocator != nullptr ? platform.allocator(size)
                                                : std::malloc(std::max<std::size_t>(size, 1));
    if (block == nullptr) {
        // A custom allocator that returns null ends the process here in the same way.
        fatalError("分配 " + std::to_string(size) + " 字节内存失败!");
    }
    return block;
}

void freeBlock(void* block)
{
    std::free(block);
}

void registerExitRoutine(void (*routine)())
{
    // Null and repeated routines are ignored, so each routine runs at most once, in the order
    // first registered.
    if (routine != nullptr && std::find(platform.exitRoutines.begin(), platform.exitRoutines.end(),
                                        routine) == platform.exitRoutines.end()) {
        platform.exitRoutines.push_back(routine);
    }
}

WindowPosition centredWindowPosition(std::int32_t screenWidth, std::int32_t screenHeight,
                                     std::int32_t outerWidth, std::int32_t outerHeight)
{
    // Integer division truncates toward zero, also for a screen smaller than the window.
    return {(screenWidth - outerWidth) / 2, (screenHeight - outerHeight) / 2};
}

void loadWindow(std::int32_t windowIdentifier)
{
    const WindowDesign* design = findWindow(windowIdentifier);
    if (design == nullptr) {
        fatalError("载入启动窗口失败");
    }
    auto window = std::make_unique<WindowRecord>();
    window->design = design;
    // Widget construction and first focus can raise events. Holding delivery keeps handlers from
    // seeing a window that is only half built.
    platform.deliveryHeld = true;
    buildWindow(*window);
    platform.deliveryHeld = false;
    const QPointer<QWidget> widget = window->widget;
    WindowWidget* frame = window->frame;
    // Bound before the move, which leaves the local unique_ptr empty. The record itself stays
    // where it is, so frame remains valid.
    const BoundEvent created = bindEvent(*window, windowItself, eventCreated);
    const BoundEvent moved = bindEvent(*window, windowItself, eventWindowMoved);
    const BoundEvent resized = bindEvent(*window, windowItself, eventWindowResized);
    platform.windows.push_back(std::move(window));

    // The created handler may already destroy the window. Checking the QPointer afterwards skips
    // the move and resize events and the showing of a window that is gone.
    created.raise();
    if (widget != nullptr) {
        moved.raise();
        resized.raise();
    }
    if (widget != nullptr) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        // With no primary screen, the empty rectangle centres the window on (0, 0), and the
        // position may come out negative.
        const QRect area = screen != nullptr ? screen->geometry() : QRect();
        const WindowPosition position =
            centredWindowPosition(area.width(), area.height(), design->outerWidth, design->outerHeight);
        frame->placeFrame(QPoint(area.x() + position.x, area.y() + position.y));
        frame->show();
    }
}

void runEventLoop()
{
    // Quitting on the last closed window is turned off, so only a window's destruction ends the
    // loop. Starting a loop with no window alive would never return.
    if (!anyWindowAlive()) {
        return;
    }
    platform.loopExitCode = QApplication::exec();
}

bool raiseEvent(const EventSource& source, std::int32_t identifier,
                std::initializer_list<std::int32_t> parameters)
{
    const WindowDesign* window = findWindow(source.window);
    if (window == nullptr) {
        // Each of these checks ends the process rather than raising an event for a source that the
        // design does not have.
        fatalError("未找到引发事件的窗口");
    }
    if (source.control != windowItself) {
        const ControlDesign* control = findControl(*window, source.control);
        if (control == nullptr) {
            fatalError("未找到引发事件的窗口组件");
        }
        if (control->kind == ControlKind::openFileDialog) {
            fatalError("引发事件的窗口组件无效");
        }
    }
    // Returns whether a handler ran: false when nothing is bound or delivery is held.
    return BoundEvent(boundHandler(*window, source.control, identifier)).raise(parameters);
}

bool BoundEvent::raise(std::initializer_list<std::int32_t> parameters) const
{
    if (platform.deliveryHeld) {
        return false;
    }
    std::array<std::int32_t, 3> values{};
    // Up to three values are kept: extra ones are dropped and missing ones stay 0. For example,
    // {5} sent to a PairHandler calls handler(5, 0).
    std::copy_n(parameters.begin(), std::min(parameters.size(), values.size()), values.begin());
    struct Call {
        const std::array<std::int32_t, 3>& values;
        bool operator()(std::monostate) const { return false; }
        bool operator()(PlainHandler handler) const
        {
            handler();
            return true;
        }
        bool operator()(PairHandler handler) const
        {
            handler(values[0], values[1]);
            return true;
        }
        bool operator()(TripleHandler handler) const
        {
            handler(values[0], values[1], values[2]);
            return true;
        }
    };
    return std::visit(Call{values}, handler_);
}

std::int32_t wheelDistance(std::int32_t delta)
{
    // The delta is a signed 16-bit quantity; C++ division truncates toward zero.
    return std::clamp<std::int32_t>(delta, -32768, 32767) / 120;
}

void endPlatform()
{
    // Delivery stays held while windows and widgets are destroyed and the exit routines run, so no
    // event handler runs in between.
    platform.deliveryHeld = true;
    destroyWindows();
    platform.designs = {};
    std::vector<void (*)()> routines;
    // The swap empties the list first, so a routine that registers another one during the run does
    // not alter the vector being iterated.
    routines.swap(platform.exitRoutines);
    for (void (*routine)() : routines) {
        routine();
    }
    platform.deliveryHeld = false;
}

int runProgram(int, char**, std::int32_t (*programMain)())
{
    // The program's return value is not used; the process status is the event loop's exit code, or
    // 0 if no loop ran.
    programMain();
    endPlatform();
    delete qApp;
    return platform.loopExitCode;
}
