#pragma once

// The platform layer's widgets and input rules over Qt. Internal to platform/.

#include "platform/platform.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <initializer_list>
#include <vector>

class QAccessibleInterface;
class ToolkitCanvas;

// One event of one source with the handler that the design binds to it, looked up once when the
// window is built; an event without a handler runs nothing.
class BoundEvent {
  public:
    BoundEvent() = default;
    explicit BoundEvent(EventHandler handler) : handler_(handler) {}

    // Runs the handler with the parameters (missing ones are 0) and returns when it has returned; true
    // when one ran. Nothing runs while delivery is held back (while a window is built, while the error
    // box is up, after the loop).
    bool raise(std::initializer_list<std::int32_t> parameters = {}) const;

  private:
    EventHandler handler_{};
};

// The pointer events of a canvas, each with its handler.
struct CanvasEvents {
    BoundEvent leftPressed;
    BoundEvent leftReleased;
    BoundEvent leftDoubleClicked;
    BoundEvent rightPressed;
    BoundEvent rightReleased;
    BoundEvent mouseMoved;
    BoundEvent wheelScrolled;
};

// A top-level window of the design: fixed outer size, system menu and close box only, painted in its
// background colour (the face colour looked up at every paint).
class WindowWidget : public QWidget {
  public:
    explicit WindowWidget(const WindowDesign& design);

    // Puts the frame's top-left corner there, now and whenever the frame becomes known.
    void placeFrame(QPoint topLeft);

    // Sets the client size so that the frame around it has the design's outer size, and the frame
    // where placeFrame put it.
    void fitOuterSize();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    const WindowDesign& design_;
    QPoint framePosition_;
    bool fitting_ = false;
};

// A label: background filled, text on one line, left-aligned and centred vertically; a raised text is
// drawn in white first and in its colour one pixel right and down.
class LabelWidget : public QWidget {
  public:
    LabelWidget(const ControlDesign& design, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const ControlDesign& design_;
};

// The window's keyboard rules, looked at before the focused control gets a key: Escape asks the
// window to close, Tab and Shift+Tab move the focus through the Tab order with wrap-around, Enter
// and F1 do nothing.
class KeyboardRules : public QObject {
  public:
    KeyboardRules(QWidget* window, std::vector<QPointer<QWidget>> tabOrder);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void moveFocus(bool forward);

    QPointer<QWidget> window_;
    std::vector<QPointer<QWidget>> tabOrder_;
};

// Turns the pointer input of a canvas into its events, in client coordinates. A left-button drag that
// began in the client area keeps its events until the button goes up, wherever the pointer goes, with
// the position clamped into the client area. The press that completes a double-click is reported as
// double-clicked, not as pressed. The wheel is raised while the pointer is over the canvas. The input
// then goes on as if no handler had run.
class CanvasInput : public QObject {
  public:
    CanvasInput(const CanvasEvents& events, ToolkitCanvas& canvas);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct ClientPoint {
        std::int32_t x = 0;
        std::int32_t y = 0;
        bool inside = false;
    };
    ClientPoint clientPoint(QPointF widgetPosition, bool clamped) const;
    static void raise(const BoundEvent& event, const ClientPoint& point, std::int32_t keys);

    CanvasEvents events_;
    ToolkitCanvas& canvas_;
    bool leftDrag_ = false;
    bool altTurnsWheelSideways_ = false;
};

// The wheel's turn as the device made it. On X11 Qt reports a vertical wheel as a horizontal one, and
// a sideways tilt as vertical, while Alt is held; with altTurnsWheelSideways that is undone.
QPoint wheelTurn(QPoint angleDelta, Qt::KeyboardModifiers modifiers, bool altTurnsWheelSideways);

// The accessible face of the window's own kinds of control: a label is static text and a canvas a
// picture; null for every other object, which the toolkit describes itself.
QAccessibleInterface* accessibleControl(const QString& key, QObject* object);

// Modifier bits of the keys parameter: 1 Ctrl, 2 Shift, 4 Alt.
std::int32_t keyBits(Qt::KeyboardModifiers modifiers);
