/*
 * Drives the command handler directly, without a running shell, and checks the exact texts it
 * answers with. The call helper plays the shell's part: it builds an invoke, records the answer
 * and reports whether the handler took the command. Handled and answered are tracked apart,
 * because a command the handler does not know must be left open for others to answer. The expected
 * texts are put together from a shared ending and a shared error prefix.
 */
#include "lib/command_handler.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using webshell::Invoke;
using webshell::InvokeBody;
using webshell::ReplyValue;

struct Outcome {
    bool handled = false;
    std::optional<ReplyValue> reply;  // what the handler answered before it returned
};

// Runs one command from a local page in the window "main" and returns what the handler did with
// it.
Outcome call(std::string name, InvokeBody body) {
    Outcome outcome;
    // The callback below writes here by reference, so this variable must be declared before the
    // reply and outlive its use.
    std::optional<ReplyValue> answered;
    // The shell keeps its own handle on the reply while the handler runs, as this one does.
    const webshell::Reply reply([&](ReplyValue value) { answered = std::move(value); });
    Invoke invoke{.command = std::move(name),
                  .body = std::move(body),
                  .window_label = "main",
                  .webview_label = "main",
                  .origin = webshell::acl::CallOrigin::local(),
                  .headers = {},
                  .reply = reply,
                  .grants = std::nullopt,
                  .global_scope = std::nullopt};
    outcome.handled = quillorent::command_handler(std::move(invoke));
    // Copied before the reject below, so the helper's own rejection cannot pass for an answer from
    // the handler.
    outcome.reply = answered;
    reply.reject("answered by the shell");  // settle it before `answered` goes away
    return outcome;
}

const std::string kClosing = "! You've been greeted from the native side!";

// Puts the common prefix for a bad `name` argument before the reason, so the cases spell out just
// the part that differs.
std::string wrapped(const std::string& reason) { return "invalid args `name` for command `greet`: " + reason; }

// One row of the greeting table: with ok set, text is the greeting; otherwise it is the full error
// message.
struct Case {
    const char* label;
    InvokeBody body;
    bool ok;
    std::string text;
};

TEST(Greet, RepliesAndErrorTexts) {
    // Shared by three cases: a wrong key, an empty object and an array all count as a missing key.
    // A key that is present with null is a type error instead.
    const std::string missing = wrapped("command greet missing required key name");
    const std::vector<Case> cases = {
        {"string", json{{"name", "Ada"}}, true, "Hello, Ada" + kClosing},
        {"empty string", json{{"name", ""}}, true, "Hello, " + kClosing},
        {"quotes, backslash, non-Latin", json{{"name", "\"q\" \\ 日本語 ✓"}}, true,
         "Hello, \"q\" \\ 日本語 ✓" + kClosing},
        {"extra keys ignored", json{{"name", "x"}, {"other", 1}}, true, "Hello, x" + kClosing},
        {"null", json{{"name", nullptr}}, false, wrapped("invalid type: null, expected a borrowed string")},
        {"integer", json{{"name", 5}}, false, wrapped("invalid type: integer `5`, expected a borrowed string")},
        {"negative integer", json{{"name", -7}}, false,
         wrapped("invalid type: integer `-7`, expected a borrowed string")},
        {"float", json{{"name", 1.5}}, false,
         wrapped("invalid type: floating point `1.5`, expected a borrowed string")},
        {"whole float", json{{"name", 2.0}}, false,
         wrapped("invalid type: floating point `2.0`, expected a borrowed string")},
        {"boolean", json{{"name", true}}, false,
         wrapped("invalid type: boolean `true`, expected a borrowed string")},
        {"array", json{{"name", json::array({1})}}, false,
         wrapped("invalid type: sequence, expected a borrowed string")},
        {"object", json{{"name", json::object()}}, false, wrapped("invalid type: map, expected a borrowed string")},
        {"missing key", json{{"nom", "x"}}, false, missing},
        {"no arguments", json::object(), false, missing},
        {"arguments not an object", json::array({"Ada"}), false, missing},
        {"bytes payload", webshell::Bytes{1, 2, 3}, false,
         wrapped("command greet expected a value for key name but the IPC call used a bytes payload")},
    };
    for (const auto& c : cases) {
        // Names the row in failure output, since the checks in the loop are the same for each row.
        SCOPED_TRACE(c.label);
        const auto outcome = call("greet", c.body);
        EXPECT_TRUE(outcome.handled);
        // Stops before the optional is read when the handler gave no answer.
        ASSERT_TRUE(outcome.reply.has_value());
        EXPECT_EQ(outcome.reply->ok, c.ok);
        // Errors and greetings alike arrive as a JSON string, hence the wrapped text.
        EXPECT_EQ(outcome.reply->value, json(c.text));
    }
}

TEST(Greet, OtherNamesAreNotHandledAndLeftUnanswered) {
    // Other case, a space after or before, a shorter and a longer name: the match must be exact.
    // With valid arguments in each call, the name alone decides the outcome.
    for (const char* name : {"Greet", "greet ", " greet", "gree", "greeting", "nope", ""}) {
        SCOPED_TRACE(name);
        const auto outcome = call(name, json{{"name", "x"}});
        EXPECT_FALSE(outcome.handled);
        EXPECT_FALSE(outcome.reply.has_value());
    }
}

TEST(Greet, ReplyEncodingEscapesWhatJsonRequires) {
    const auto outcome = call("greet", json{{"name", "a\"b\\c\n"}});
    ASSERT_TRUE(outcome.reply);
    // The quote, the backslash and the newline each gain a backslash in the encoded text. The
    // apostrophe in the ending needs none in JSON, so kClosing is added as it stands.
    EXPECT_EQ(outcome.reply->value.dump(), "\"Hello, a\\\"b\\\\c\\n" + kClosing + "\"");
}

}  // namespace
