/*
 * Checks how shortcut text becomes a key and its modifiers, how the result is described, when two
 * results are equal, and the exact text of the errors. Tables of cases run under SCOPED_TRACE, so
 * a failure names the shortcut it came from.
 */
#include "global_shortcut/accelerator.hpp"

#include <gtest/gtest.h>

namespace {

using webshell::plugins::parse_accelerator;

TEST(Accelerator, ParsesModifiersAndKey) {
    struct Case {
        std::string text;
        std::string keysym;
        std::string description;
    };
    // The keysym is the X name of the key, while the description keeps the shortcut's own name:
    // "Num7" gives KP_7 but is described as Num7. Modifiers are described in the order Control,
    // Alt, Shift, Super however they were written, and a repeated one counts once.
    const std::vector<Case> cases = {
        {"F5", "F5", "F5"},
        {"Ctrl+R", "r", "Control+R"},
        {"CmdOrCtrl+R", "r", "Control+R"},
        {"commandorcontrol+shift+space", "space", "Control+Shift+Space"},
        {"Shift+Alt+Control+Super+F24", "F24", "Control+Alt+Shift+Super+F24"},
        {"Option+f4", "F4", "Alt+F4"},
        {"Meta+Enter", "Return", "Super+Enter"},
        {"Cmd+KeyA", "a", "Super+A"},
        {"Shift+Digit5", "5", "Shift+5"},
        {" Ctrl + PageDown ", "Next", "Control+PageDown"},
        {"Ctrl+-", "minus", "Control+-"},
        {"Ctrl+Plus", "plus", "Control+Plus"},
        {"Num7", "KP_7", "Num7"},
        {"MediaPlayPause", "XF86AudioPlay", "MediaPlayPause"},
        {"Ctrl+Ctrl+9", "9", "Control+9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_accelerator(c.text);
        // Must be an ASSERT, since the lines below read through the result.
        ASSERT_TRUE(parsed) << parsed.error().message;
        EXPECT_EQ(parsed->keysym, c.keysym);
        EXPECT_EQ(describe(*parsed), c.description);
    }
}

TEST(Accelerator, SpellingsOfOneCombinationAreTheSameKey) {
    EXPECT_EQ(*parse_accelerator("Ctrl+R"), *parse_accelerator("CmdOrCtrl+r"));
    EXPECT_EQ(*parse_accelerator("Control+Shift+KeyR"), *parse_accelerator("shift+ctrl+R"));
    // Cmd stands for Super, while CmdOrCtrl stands for Control.
    EXPECT_NE(*parse_accelerator("Ctrl+R"), *parse_accelerator("Cmd+R"));
    EXPECT_NE(*parse_accelerator("Ctrl+R"), *parse_accelerator("R"));
}

TEST(Accelerator, RejectsMalformedShortcutsWithReasons) {
    // The parts before the last must be modifiers, so "A+B" is refused for its A. F0 and F25 lie
    // just outside the accepted function keys; F24 parses in the first test.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "invalid shortcut ``: it is empty"},
        {"Ctrl+", "invalid shortcut `Ctrl+`: it has an empty part (the plus key is written `Plus`)"},
        {"Ctrl++", "invalid shortcut `Ctrl++`: it has an empty part (the plus key is written `Plus`)"},
        {"Ctrl+Shift", "invalid shortcut `Ctrl+Shift`: it has modifiers but no key"},
        {"Hyper+R", "invalid shortcut `Hyper+R`: `Hyper` is not a modifier (a shortcut has one key, written last)"},
        {"A+B", "invalid shortcut `A+B`: `A` is not a modifier (a shortcut has one key, written last)"},
        {"Ctrl+F25", "invalid shortcut `Ctrl+F25`: unknown key `F25`"},
        {"F0", "invalid shortcut `F0`: unknown key `F0`"},
        {"KeyAB", "invalid shortcut `KeyAB`: unknown key `KeyAB`"},
        {"Digitx", "invalid shortcut `Digitx`: unknown key `Digitx`"},
        {"Ctrl+é", "invalid shortcut `Ctrl+é`: unknown key `é`"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        const auto parsed = parse_accelerator(text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().message, message);
    }
}

TEST(Accelerator, AlreadyRegisteredErrorNamesTheCombination) {
    // The message names the combination in its described form, not as it was typed.
    EXPECT_EQ(already_registered_error(*parse_accelerator("CmdOrCtrl+R")).message,
              "HotKey already registerd: Control+R");
}

}  // namespace
