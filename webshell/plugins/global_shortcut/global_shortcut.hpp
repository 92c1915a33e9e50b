// The global-shortcut plugin: system-wide key combinations that pages (and the program) register,
// reported as presses and releases. The windowing system's part is behind KeyGrabber.
#pragma once

#include <functional>
#include <memory>

#include "global_shortcut/accelerator.hpp"
#include "webshell/plugin.hpp"
#include "webshell/plugins.hpp"

namespace webshell::plugins {

enum class KeyState { Pressed, Released };

// Exclusive system-wide grabs of key combinations. Used on the main thread only.
class KeyGrabber {
public:
    using Listener = std::function<void(const Accelerator& key, KeyState state)>;

    virtual ~KeyGrabber() = default;

    // Takes the combination away from every other window and program. A combination that
    // someone else holds fails with already_registered_error; other failures say why.
    virtual Result<void> grab(const Accelerator& key) = 0;
    virtual void ungrab(const Accelerator& key) = 0;
    // Where presses and releases of grabbed combinations go from now on.
    virtual void listen(Listener listener) = 0;
};

std::unique_ptr<Plugin> make_global_shortcut(GlobalShortcutOptions options, std::unique_ptr<KeyGrabber> grabber);

}  // namespace webshell::plugins
