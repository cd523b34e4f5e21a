/*
 * Checks a program's window tables before anything is built from them, and answers lookups by name
 * in them. designIsSound requires a non-empty list with unique window identifiers and passes each
 * window to windowIsSound, which checks sizes, control names, the Tab order and the bindings.
 * findControl and boundHandler search linearly and return the first match. Once a design has
 * passed the check, names are unique, so that first match is the only one.
 */
#include "platform/design/design.h"

#include <algorithm>
#include <set>
#include <vector>

namespace {

// Only the dialog component is excluded; every other kind may be the source of a binding.
bool raisesEvents(ControlKind kind)
{
    return kind != ControlKind::openFileDialog;
}

bool windowIsSound(const WindowDesign& window)
{
    if (window.outerWidth <= 0 || window.outerHeight <= 0) {
        return false;
    }
    std::set<std::string_view> names;
    std::vector<std::int32_t> tabIndexes;
    for (const ControlDesign& control : window.controls) {
        // An empty name is refused because the empty string is what windowItself means, so a
        // control named that way could not be told from the window. The set holds views into the
        // caller's tables, which outlive this call.
        if (control.name.empty() || !names.insert(control.name).second) {
            return false;
        }
        if (control.width < 0 || control.height < 0) {
            return false;
        }
        // Any negative index, not only -1, counts as never taking the focus and is left out of the
        // check.
        if (control.tabIndex >= 0) {
            tabIndexes.push_back(control.tabIndex);
        }
    }
    // After sorting, the indexes must read 0, 1, 2, … exactly. For example, {2, 0, 1} passes, {0,
    // 2} fails at i = 1 with 2, and {0, 0} fails at i = 1 with 0.
    std::sort(tabIndexes.begin(), tabIndexes.end());
    for (std::size_t i = 0; i < tabIndexes.size(); ++i) {
        if (tabIndexes[i] != std::int32_t(i)) {
            return false;
        }
    }
    for (const EventBinding& binding : window.bindings) {
        // A binding without a handler is refused, so every handler found later holds a function.
        if (std::holds_alternative<std::monostate>(binding.handler)) {
            return false;
        }
        if (binding.source == windowItself) {
            continue;
        }
        const ControlDesign* control = findControl(window, binding.source);
        // A binding whose source names no control of this window, or names a dialog, makes the
        // window unsound.
        if (control == nullptr || !raisesEvents(control->kind)) {
            return false;
        }
    }
    return true;
}

} // namespace

const ControlDesign* findControl(const WindowDesign& window, std::string_view name)
{
    const auto found = std::find_if(window.controls.begin(), window.controls.end(),
                                    [&](const ControlDesign& control) { return control.name == name; });
    return found == window.controls.end() ? nullptr : &*found;
}

EventHandler boundHandler(const WindowDesign& window, std::string_view source, std::int32_t identifier)
{
    const auto found =
        std::find_if(window.bindings.begin(), window.bindings.end(), [&](const EventBinding& binding) {
            return binding.source == source && binding.identifier == identifier;
        });
    // An unbound event yields the empty alternative, which BoundEvent::raise reports as not
    // handled.
    return found == window.bindings.end() ? EventHandler{} : found->handler;
}

CanvasSettings canvasSettings(const ControlDesign& control)
{
    CanvasSettings settings;
    settings.width = control.width;
    settings.height = control.height;
    settings.borderStyle = control.borderStyle;
    settings.backgroundColour = control.backgroundColour;
    settings.keepsStore = control.keepsStore;
    settings.visible = control.visible;
    return settings;
}

bool designIsSound(std::span<const WindowDesign> designs)
{
    if (designs.empty()) {
        return false;
    }
    std::set<std::int32_t> identifiers;
    for (const WindowDesign& window : designs) {
        if (!identifiers.insert(window.identifier).second || !windowIsSound(window)) {
            return false;
        }
    }
    return true;
}
