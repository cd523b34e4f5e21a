/*
 * Implements the platform's Qt widgets and the two input filters. WindowWidget keeps its frame at
 * the design's outer size and at the corner placeFrame chose; it re-fits on every move and on
 * show. LabelWidget paints a label from its design, and accessibleControl gives labels and
 * canvases their accessible roles. KeyboardRules intercepts window keys before the focused control
 * sees them. CanvasInput turns mouse and wheel input into the canvas's bound events in client
 * coordinates. It carries leftDrag_ from a left press inside the canvas through moves to the
 * release, and it never consumes the input.
 */
#include "platform/widgets.h"

#include "display/toolkit/toolkitCanvas.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

QColor toQColor(CanvasColour colour)
{
    // Called at every paint, so the colour is resolved again each time rather than cached.
    return QColor::fromRgb(colour.resolve());
}

} // namespace

// CustomizeWindowHint drops the toolkit's default title-bar buttons, so only the title, the system
// menu and the close box are requested. design_ is a reference, so the design must outlive the
// widget.
WindowWidget::WindowWidget(const WindowDesign& design)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint),
      design_(design)
{
    setWindowTitle(QString::fromUtf8(design.caption.data(), qsizetype(design.caption.size())));
    // Closing deletes the widget, so both the close box and Escape destroy the window, not just
    // hide it.
    setAttribute(Qt::WA_DeleteOnClose);
    // Laid out as designed in every language: a right-to-left translation of the toolkit turns the
    // desktop's dialogs around, not this window.
    setLayoutDirection(Qt::LeftToRight);
    // Before the frame is known the client area gets the whole outer size; fitOuterSize corrects it.
    setFixedSize(design.outerWidth, design.outerHeight);
}

// The corner is stored so that later move and show events can put the frame back there once its
// margins change.
void WindowWidget::placeFrame(QPoint topLeft)
{
    framePosition_ = topLeft;
    move(topLeft);
    fitOuterSize();
}

// Re-entry is refused because setFixedSize and move below raise move events that call back into
// this method.
void WindowWidget::fitOuterSize()
{
    if (fitting_) {
        return;
    }
    // Until the frame is known (or where there is none) the frame and the client area coincide.
    const QRect frame = frameGeometry();
    // The margins are the frame's size minus the client's. For example, an outer 450 x 400 design
    // with margins of 10 x 30 gives a 440 x 370 client area.
    const QSize margins = frame.size() - geometry().size();
    const QSize client(design_.outerWidth - margins.width(), design_.outerHeight - margins.height());
    fitting_ = true;
    // A frame at least as large as the design's outer size would give a size of zero or less,
    // which is skipped.
    if (client != size() && client.width() > 0 && client.height() > 0) {
        setFixedSize(client);
    }
    // For a top-level window, move places the frame, so this restores the corner when a new frame
    // has shifted it.
    if (frameGeometry().topLeft() != framePosition_) {
        move(framePosition_);
    }
    fitting_ = false;
}

void WindowWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), toQColor(design_.backgroundColour));
}

void WindowWidget::moveEvent(QMoveEvent* event)
{
    // Runs after every move, so margins that a window manager reports later still correct the
    // client size.
    QWidget::moveEvent(event);
    fitOuterSize();
}

void WindowWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The focused control shows its focus from the start, not only once the Tab key has been used:
    // the style draws a push button's focus frame only in a window marked so, and showing the window
    // clears the mark.
    setAttribute(Qt::WA_KeyboardFocusChange);
    // Fitted again after showing, when the frame may first be known.
    fitOuterSize();
}

LabelWidget::LabelWidget(const ControlDesign& design, QWidget* parent) : QWidget(parent), design_(design)
{
    // Labels never take focus. Because the fill below covers every pixel, the toolkit can skip
    // erasing the background.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LabelWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), toQColor(design_.backgroundColour));
    const QString text = QString::fromUtf8(design_.text.data(), qsizetype(design_.text.size()));
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    // The white copy at the rectangle is partly covered by the coloured copy one pixel down and
    // right, leaving a white edge up and to the left.
    if (design_.raisedText) {
        painter.setPen(QColor(255, 255, 255));
        painter.drawText(rect(), flags, text);
        painter.setPen(toQColor(design_.textColour));
        painter.drawText(rect().translated(1, 1), flags, text);
    } else {
        painter.setPen(toQColor(design_.textColour));
        painter.drawText(rect(), flags, text);
    }
}

QAccessibleInterface* accessibleControl(const QString&, QObject* object)
{
    // Chosen by the object's actual class; the factory's key is not consulted.
    if (auto* label = dynamic_cast<LabelWidget*>(object)) {
        return new QAccessibleWidget(label, QAccessible::StaticText);
    }
    if (auto* canvas = dynamic_cast<CanvasWidget*>(object)) {
        return new QAccessibleWidget(canvas, QAccessible::Graphic);
    }
    return nullptr;
}

// Parented to the window, so the filter is destroyed with it. The QPointer members turn null when
// their widgets are destroyed.
KeyboardRules::KeyboardRules(QWidget* window, std::vector<QPointer<QWidget>> tabOrder)
    : QObject(window), window_(window), tabOrder_(std::move(tabOrder))
{
}

bool KeyboardRules::eventFilter(QObject*, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // Returning true swallows the key, so the focused control never receives Escape, Tab,
    // Shift+Tab, Enter or F1.
    switch (key->key()) {
    case Qt::Key_Escape:
        // Exactly as a click on the close box.
        if (window_ != nullptr) {
            window_->close();
        }
        return true;
    case Qt::Key_Tab:
        // Shift+Tab can arrive either as Tab with Shift held or as Backtab, so both are handled.
        moveFocus(!(key->modifiers() & Qt::ShiftModifier));
        return true;
    case Qt::Key_Backtab:
        moveFocus(false);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F1:
        return true;
    default:
        return false;
    }
}

void KeyboardRules::moveFocus(bool forward)
{
    // Rebuilt at each key, so controls that are destroyed, hidden or disabled at that moment are
    // passed over.
    std::vector<QWidget*> order;
    for (const QPointer<QWidget>& widget : tabOrder_) {
        if (widget != nullptr && widget->isVisible() && widget->isEnabled()) {
            order.push_back(widget);
        }
    }
    if (order.empty()) {
        return;
    }
    const std::ptrdiff_t count = std::ssize(order);
    const auto current = std::find(order.begin(), order.end(), QApplication::focusWidget());
    std::ptrdiff_t next = 0;
    if (current != order.end()) {
        // Adding count - 1 steps back without going negative. For example, with 3 controls and
        // focus on the first, going back gives (0 + 2) % 3 = 2, the last.
        next = (current - order.begin() + (forward ? 1 : count - 1)) % count;
    } else if (!forward) {
        next = count - 1;
    }
    order[std::size_t(next)]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

std::int32_t keyBits(Qt::KeyboardModifiers modifiers)
{
    std::int32_t keys = 0;
    if (modifiers & Qt::ControlModifier) {
        keys |= keyCtrl;
    }
    if (modifiers & Qt::ShiftModifier) {
        keys |= keyShift;
    }
    if (modifiers & Qt::AltModifier) {
        keys |= keyAlt;
    }
    return keys;
}

QPoint wheelTurn(QPoint angleDelta, Qt::KeyboardModifiers modifiers, bool altTurnsWheelSideways)
{
    return altTurnsWheelSideways && (modifiers & Qt::AltModifier) ? angleDelta.transposed() : angleDelta;
}

// Parented to the canvas widget. The sideways-wheel correction is turned on only for the toolkit's
// X11 platform plugin.
CanvasInput::CanvasInput(const CanvasEvents& events, ToolkitCanvas& canvas)
    : QObject(canvas.widget()), events_(events), canvas_(canvas),
      altTurnsWheelSideways_(QGuiApplication::platformName() == QLatin1String("xcb"))
{
}

CanvasInput::ClientPoint CanvasInput::clientPoint(QPointF widgetPosition, bool clamped) const
{
    // A single-line border shifts the client area one pixel right and down. For example, widget
    // position (0.5, 10.7) becomes (-1, 9), which is outside.
    const int border = canvas_.borderStyle() == BorderStyle::singleLine ? 1 : 0;
    const std::int32_t x = std::int32_t(std::floor(widgetPosition.x())) - border;
    const std::int32_t y = std::int32_t(std::floor(widgetPosition.y())) - border;
    const std::int32_t width = canvas_.clientWidth();
    const std::int32_t height = canvas_.clientHeight();
    const bool inside = x >= 0 && y >= 0 && x < width && y < height;
    // Clamping happens only during a drag. A zero-sized client area has no pixel to clamp to, so
    // its raw point comes back outside.
    if (!clamped || inside || width == 0 || height == 0) {
        return {x, y, inside};
    }
    // For example, with a client width of 430, x = 500 clamps to 429 and the point counts as
    // inside.
    return {std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1), true};
}

void CanvasInput::raise(const BoundEvent& event, const ClientPoint& point, std::int32_t keys)
{
    event.raise({point.x, point.y, keys});
}

bool CanvasInput::eventFilter(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const ClientPoint point = clientPoint(mouse->position(), false);
        const std::int32_t keys = keyBits(mouse->modifiers());
        if (mouse->button() == Qt::LeftButton) {
            // The press that completes a double-click is reported once, as double-clicked.
            if ((mouse->flags() & Qt::MouseEventCreatedDoubleClick) == 0 && point.inside) {
                // A drag starts only from a press inside the client area; a press outside leaves
                // later moves unclamped.
                leftDrag_ = true;
                raise(events_.leftPressed, point, keys);
            }
        } else if (mouse->button() == Qt::RightButton && point.inside) {
            raise(events_.rightPressed, point, keys);
        }
        break;
    }
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const ClientPoint point = clientPoint(mouse->position(), false);
        if (mouse->button() == Qt::LeftButton && point.inside) {
            raise(events_.leftDoubleClicked, point, keyBits(mouse->modifiers()));
        }
        break;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const std::int32_t keys = keyBits(mouse->modifiers());
        if (leftDrag_ && (mouse->buttons() & Qt::LeftButton) == 0) {
            // The release got lost (the toolkit's grab was broken): end the drag now.
            leftDrag_ = false;
            raise(events_.leftReleased, clientPoint(mouse->position(), true), keys);
        }
        // While dragging, moves are clamped and so always raised; otherwise only moves over the
        // client area are raised.
        const ClientPoint point = clientPoint(mouse->position(), leftDrag_);
        if (point.inside) {
            raise(events_.mouseMoved, point, keys);
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const std::int32_t keys = keyBits(mouse->modifiers());
        if (mouse->button() == Qt::LeftButton) {
            const ClientPoint point = clientPoint(mouse->position(), leftDrag_);
            // Cleared before the handler runs, so the drag has ended by the time the handler sees
            // the release.
            leftDrag_ = false;
            if (point.inside) {
                raise(events_.leftReleased, point, keys);
            }
        } else if (mouse->button() == Qt::RightButton) {
            const ClientPoint point = clientPoint(mouse->position(), false);
            if (point.inside) {
                raise(events_.rightReleased, point, keys);
            }
        }
        break;
    }
    case QEvent::Wheel: {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheelTurn(wheel->angleDelta(), wheel->modifiers(), altTurnsWheelSideways_);
        // Only the vertical wheel zooms, whatever keys are held; a purely sideways turn raises nothing.
        if (delta.y() == 0 && delta.x() != 0) {
            break;
        }
        if (clientPoint(wheel->position(), false).inside) {
            // The wheel event carries the notch count and the keys, not the position. An event
            // with no turn at all still raises, with a distance of 0.
            events_.wheelScrolled.raise({wheelDistance(delta.y()), keyBits(wheel->modifiers())});
        }
        break;
    }
    default:
        break;
    }
    // Handlers never consume input: the control's own processing follows.
    return false;
}
