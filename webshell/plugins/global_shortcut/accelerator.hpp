// Keyboard accelerators as pages write them ("F5", "Ctrl+R", "CmdOrCtrl+Shift+Space"): any
// number of modifiers, then exactly one key, joined by "+". Names are case-insensitive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "webshell/result.hpp"

namespace webshell::plugins {

enum class Modifier : std::uint8_t {
    Control = 1,
    Alt = 2,
    Shift = 4,
    Super = 8,
};

// A key combination: the modifiers that must be held and the key that is pressed.
struct Accelerator {
    std::uint8_t modifiers = 0;  // bit set of Modifier
    std::string keysym;          // the X keysym name of the key, e.g. "F5", "r", "Return"
    std::string key_label;       // how the key is shown to people, e.g. "F5", "R", "Enter"

    [[nodiscard]] bool has(Modifier modifier) const {
        return (modifiers & static_cast<std::uint8_t>(modifier)) != 0;
    }
    // Two accelerators are the same key combination when modifiers and key agree, whatever
    // spelling they were written with ("Ctrl+R" and "CmdOrCtrl+r").
    bool operator==(const Accelerator& other) const {
        return modifiers == other.modifiers && keysym == other.keysym;
    }
};

// Parses an accelerator. "CmdOrCtrl" (and its long forms) means Control on this platform;
// "Super", "Meta", "Cmd" and "Command" mean the Super key. Errors name the shortcut and the
// part that is wrong.
Result<Accelerator> parse_accelerator(std::string_view text);

// The combination in a canonical form: "Control+Alt+Shift+Super+Key", e.g. "Control+R".
std::string describe(const Accelerator& accelerator);

// The error for a combination that is already taken, by this program or another one.
Error already_registered_error(const Accelerator& accelerator);

}  // namespace webshell::plugins
