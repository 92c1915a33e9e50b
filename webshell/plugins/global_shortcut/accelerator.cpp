/*
 * Turns shortcut text into a modifier bit set plus one key, and turns that back into text. Parsing
 * splits at "+", takes each part but the last as a modifier, and resolves the last through a table
 * of named keys, then single letters and digits, then function and numpad keys. Lookups work on
 * lower-cased text and different spellings end in one keysym, which is what makes accelerators
 * comparable. The first part that fails ends the parse with an error quoting the whole text.
 * Nothing here keeps state between calls.
 */
#include "global_shortcut/accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <vector>

namespace webshell::plugins {
namespace {

// Owns its strings, because numbered keys are built at run time and the lower-cased input they
// come from dies with key_from.
struct KeyName {
    std::string keysym;
    std::string label;
};

struct NamedKey {
    std::string_view alias;  // lower case
    std::string_view keysym;
    std::string_view label;
};

// Aliases are compared with lower-cased input, so an entry with a capital would never match.
// Aliases of one key share a keysym, so "Esc" and "Escape" compare equal. Each label, lower-cased,
// is also an alias, which lets the output of describe be parsed again.
constexpr std::array kNamedKeys = std::to_array<NamedKey>({
    {"space", "space", "Space"},
    {"enter", "Return", "Enter"},
    {"return", "Return", "Enter"},
    {"tab", "Tab", "Tab"},
    {"backspace", "BackSpace", "Backspace"},
    {"delete", "Delete", "Delete"},
    {"del", "Delete", "Delete"},
    {"insert", "Insert", "Insert"},
    {"ins", "Insert", "Insert"},
    {"escape", "Escape", "Escape"},
    {"esc", "Escape", "Escape"},
    {"home", "Home", "Home"},
    {"end", "End", "End"},
    {"pageup", "Prior", "PageUp"},
    {"pagedown", "Next", "PageDown"},
    {"up", "Up", "Up"},
    {"arrowup", "Up", "Up"},
    {"down", "Down", "Down"},
    {"arrowdown", "Down", "Down"},
    {"left", "Left", "Left"},
    {"arrowleft", "Left", "Left"},
    {"right", "Right", "Right"},
    {"arrowright", "Right", "Right"},
    {"printscreen", "Print", "PrintScreen"},
    {"pause", "Pause", "Pause"},
    {"scrolllock", "Scroll_Lock", "ScrollLock"},
    {"plus", "plus", "Plus"},
    {"minus", "minus", "-"},
    {"-", "minus", "-"},
    {"equal", "equal", "="},
    {"=", "equal", "="},
    {"comma", "comma", ","},
    {",", "comma", ","},
    {"period", "period", "."},
    {".", "period", "."},
    {"slash", "slash", "/"},
    {"/", "slash", "/"},
    {"backslash", "backslash", "\\"},
    {"\\", "backslash", "\\"},
    {"semicolon", "semicolon", ";"},
    {";", "semicolon", ";"},
    {"quote", "apostrophe", "'"},
    {"'", "apostrophe", "'"},
    {"bracketleft", "bracketleft", "["},
    {"[", "bracketleft", "["},
    {"bracketright", "bracketright", "]"},
    {"]", "bracketright", "]"},
    {"backquote", "grave", "`"},
    {"`", "grave", "`"},
    {"numadd", "KP_Add", "NumAdd"},
    {"numsub", "KP_Subtract", "NumSub"},
    {"nummult", "KP_Multiply", "NumMult"},
    {"numdiv", "KP_Divide", "NumDiv"},
    {"numdec", "KP_Decimal", "NumDec"},
    {"mediaplaypause", "XF86AudioPlay", "MediaPlayPause"},
    {"mediastop", "XF86AudioStop", "MediaStop"},
    {"medianexttrack", "XF86AudioNext", "MediaNextTrack"},
    {"mediaprevioustrack", "XF86AudioPrev", "MediaPreviousTrack"},
    {"volumeup", "XF86AudioRaiseVolume", "VolumeUp"},
    {"audiovolumeup", "XF86AudioRaiseVolume", "VolumeUp"},
    {"volumedown", "XF86AudioLowerVolume", "VolumeDown"},
    {"audiovolumedown", "XF86AudioLowerVolume", "VolumeDown"},
    {"volumemute", "XF86AudioMute", "VolumeMute"},
    {"audiovolumemute", "XF86AudioMute", "VolumeMute"},
});

struct ModifierName {
    std::string_view alias;  // lower case
    Modifier modifier;
};

// On this platform the "command or control" modifier is Control.
constexpr std::array kModifierNames = std::to_array<ModifierName>({
    {"control", Modifier::Control},
    {"ctrl", Modifier::Control},
    {"cmdorctrl", Modifier::Control},
    {"cmdorcontrol", Modifier::Control},
    {"commandorctrl", Modifier::Control},
    {"commandorcontrol", Modifier::Control},
    {"alt", Modifier::Alt},
    {"option", Modifier::Alt},
    {"shift", Modifier::Shift},
    {"super", Modifier::Super},
    {"meta", Modifier::Super},
    {"cmd", Modifier::Super},
    {"command", Modifier::Super},
});

// Order in which modifiers are described.
constexpr std::array<std::pair<Modifier, std::string_view>, 4> kModifierLabels{{
    {Modifier::Control, "Control"},
    {Modifier::Alt, "Alt"},
    {Modifier::Shift, "Shift"},
    {Modifier::Super, "Super"},
}};

std::string lower(std::string_view text) {
    std::string result(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF, which plain char can give for non-ASCII bytes.
    std::ranges::transform(result, result.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// Strips spaces and tabs only. The result is a view into the argument, and is empty when nothing
// else is there.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Keeps empty parts so that the caller can reject them: "Ctrl++" gives "Ctrl", "" and "". There is
// always at least one part, and the parts are views that must not outlive the text.
std::vector<std::string_view> split_parts(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto plus = text.find('+', start);
        // When no plus is left, npos serves as the length and substr takes the rest of the text.
        parts.push_back(trim(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
        if (plus == std::string_view::npos) return parts;
        start = plus + 1;
    }
}

std::optional<Modifier> modifier_from(std::string_view part) {
    const std::string name = lower(part);
    for (const auto& [alias, modifier] : kModifierNames) {
        if (alias == name) return modifier;
    }
    return std::nullopt;
}

// The decimal number that makes up all of the text after the prefix. "f12" with prefix "f" gives
// 12, while "f" alone and "f1x" give nothing. Leading zeros are accepted, so "f05" gives 5.
std::optional<int> number_after(std::string_view text, std::string_view prefix) {
    if (!text.starts_with(prefix) || text.size() == prefix.size()) return std::nullopt;
    int value = 0;
    for (const char c : text.substr(prefix.size())) {
        // The bound is tested before the next digit is added, so the value stops at 1009 at most
        // and a long digit string cannot overflow the int. Callers apply their own tighter ranges.
        if (!std::isdigit(static_cast<unsigned char>(c)) || value > 100) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Expects a lower-case letter, which becomes the keysym as it is; only the label is raised. "R"
// and "r" thus both give keysym "r" and label "R".
KeyName letter_or_digit_key(char c) {
    return KeyName{std::string(1, c), std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(c))))};
}

// "r", "5", and the key-code spellings "KeyR" and "Digit5".
std::optional<KeyName> letter_or_digit(std::string_view name) {
    const auto is_alpha = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
    const auto is_digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    if (name.size() == 1 && (is_alpha(name[0]) || is_digit(name[0]))) return letter_or_digit_key(name[0]);
    if (name.size() == 4 && name.starts_with("key") && is_alpha(name[3])) return letter_or_digit_key(name[3]);
    if (name.size() == 6 && name.starts_with("digit") && is_digit(name[5])) return letter_or_digit_key(name[5]);
    return std::nullopt;
}

// Rebuilds the names from the parsed number, so "f05" and "F5" become the same key. Numbers
// outside F1 to F24 or Num0 to Num9 give nothing.
std::optional<KeyName> function_or_numpad_key(std::string_view name) {
    if (auto number = number_after(name, "f"); number && *number >= 1 && *number <= 24) {
        const std::string label = "F" + std::to_string(*number);
        return KeyName{label, label};
    }
    if (auto number = number_after(name, "num"); number && *number <= 9) {
        const std::string digit = std::to_string(*number);
        return KeyName{"KP_" + digit, "Num" + digit};
    }
    return std::nullopt;
}

std::optional<KeyName> key_from(std::string_view part) {
    const std::string name = lower(part);
    for (const auto& key : kNamedKeys) {
        if (key.alias == name) return KeyName{std::string(key.keysym), std::string(key.label)};
    }
    // A lone "f" is settled here as the letter, before the function keys are tried.
    if (auto key = letter_or_digit(name)) return key;
    return function_or_numpad_key(name);
}

Error invalid_shortcut(std::string_view text, std::string_view reason) {
    return make_error("invalid shortcut `" + std::string(text) + "`: " + std::string(reason));
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
    if (trim(text).empty()) return invalid_shortcut(text, "it is empty");
    const auto parts = split_parts(text);
    // Checked before any part is looked up, so "Ctrl++" gets the hint about `Plus` instead of an
    // unknown-key error.
    if (std::ranges::any_of(parts, &std::string_view::empty)) {
        return invalid_shortcut(text, "it has an empty part (the plus key is written `Plus`)");
    }
    Accelerator accelerator;
    // Stops before the last part, which must be the key. For "Ctrl+A+B" the loop reaches "A" and
    // fails there.
    for (std::size_t index = 0; index + 1 < parts.size(); ++index) {
        const auto modifier = modifier_from(parts[index]);
        if (!modifier) {
            return invalid_shortcut(text, "`" + std::string(parts[index]) +
                                              "` is not a modifier (a shortcut has one key, written last)");
        }
        // Or-ing makes order and repeats irrelevant: "Ctrl+Shift" and "Shift+Ctrl+Control" both
        // give 1 | 4 = 5. The cast is needed because the operands are promoted to int.
        accelerator.modifiers = static_cast<std::uint8_t>(accelerator.modifiers | static_cast<std::uint8_t>(*modifier));
    }
    const std::string_view last = parts.back();
    // Catches "Ctrl+Shift", and a lone "Ctrl", which would otherwise be reported as an unknown
    // key.
    if (modifier_from(last)) return invalid_shortcut(text, "it has modifiers but no key");
    auto key = key_from(last);
    if (!key) return invalid_shortcut(text, "unknown key `" + std::string(last) + "`");
    accelerator.keysym = std::move(key->keysym);
    accelerator.key_label = std::move(key->label);
    return accelerator;
}

// Modifier order comes from kModifierLabels and not from the input, so "shift+ctrl+KeyR" is
// described as "Control+Shift+R".
std::string describe(const Accelerator& accelerator) {
    std::string text;
    for (const auto& [modifier, label] : kModifierLabels) {
        if (accelerator.has(modifier)) text.append(label).append("+");
    }
    return text + accelerator.key_label;
}

Error already_registered_error(const Accelerator& accelerator) {
    return make_error("HotKey already registerd: " + describe(accelerator));
}

}  // namespace webshell::plugins
