/*
 * Reads typed arguments out of recorded calls and checks either the value or the exact refusal
 * text. Most tests are tables: expect_reads wraps each JSON value in a call, reads it back as the
 * wanted C++ type and compares the outcome with the row. Two local structs get their own ArgReader
 * specializations, so that object reading is covered by the same tables as numbers, strings and
 * lists. The last tests change the call's body or attachments by hand, to reach payloads that are
 * not a JSON object.
 */
#include "webshell/args.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <variant>

#include "fake_plugin_host.hpp"

namespace {

using nlohmann::json;
using namespace webshell;
using webshell::testing::make_call;

// A label that is absent or null reads as nullopt, while x and y are required. The defaulted
// comparison lets a table row compare the whole struct at once.
struct Point {
    double x = 0;
    double y = 0;
    std::optional<std::string> label;
    bool operator==(const Point&) const = default;
};

// Holds a list of objects inside an object, so a refusal has to travel up through two levels of
// readers.
struct Path {
    std::vector<Point> points;
    bool operator==(const Path&) const = default;
};

}  // namespace

namespace webshell {

// The specialization has to be in namespace webshell and be seen before arg<Point> is first
// instantiated in the tests below; specializing after that point is ill-formed.
template <>
struct ArgReader<Point> {
    static Result<Point> read(const json& value) {
        // The text is the noun of the refusal: a JSON array gives "invalid type: sequence,
        // expected a point". Each field ties a JSON key to a member, and keys that are not listed
        // are ignored.
        return read_object<Point>(value, "a point", field("x", &Point::x), field("y", &Point::y),
                                  field("label", &Point::label));
    }
};

// Reading the points goes through the list reader and from there to ArgReader<Point>, which is why
// that specialization comes first.
template <>
struct ArgReader<Path> {
    static Result<Path> read(const json& value) {
        return read_object<Path>(value, "a path", field("points", &Path::points));
    }
};

// expect_reads compares with ==, so Channel needs one here. It stands in the namespace of Channel
// because the template finds it by argument-dependent lookup.
bool operator==(const Channel& a, const Channel& b) { return a.id == b.id; }

}  // namespace webshell

namespace {

// The reason an argument is refused, as it follows "invalid args `value` for command `demo`: ".
struct Fails {
    std::string reason;
};

template <typename T>
struct ReadCase {
    // The type of the second element in a table row picks the constructor: a T means the read must
    // succeed, a Fails means it must be refused.
    ReadCase(json given, T read) : value(std::move(given)), expected(std::move(read)) {}
    ReadCase(json given, Fails refused) : value(std::move(given)), expected(std::move(refused)) {}

    json value;
    // The alternative held here decides which branch expect_reads takes for the row.
    std::variant<T, Fails> expected;
};

// Reads {"value": case.value} as a T through the plugin command "plugin:test|demo".
template <typename T>
void expect_reads(const std::vector<ReadCase<T>>& cases) {
    for (const auto& c : cases) {
        // Puts the JSON of the row into a failure message, since all rows share the same assertion
        // lines.
        SCOPED_TRACE(c.value.dump());
        // The recorded call stays in a named variable until the comparison is done. A string_view
        // read from it points into its JSON and would dangle if the call were a temporary.
        const auto recorded = make_call("plugin:test|demo", json{{"value", c.value}});
        const auto read = arg<T>(recorded.call, "value");
        if (const auto* expected = std::get_if<T>(&c.expected)) {
            // ASSERT returns from this function only. A failing row therefore skips the rest of
            // its own table, while the calling test goes on with its next table.
            ASSERT_TRUE(read) << read.error().message;
            EXPECT_TRUE(*read == *expected);
        } else {
            ASSERT_FALSE(read);
            // The command is named by the part after the bar, "demo", without the "plugin:test" in
            // front of it.
            EXPECT_EQ(read.error().message,
                      "invalid args `value` for command `demo`: " + std::get<Fails>(c.expected).reason);
        }
    }
}

TEST(ArgReaders, Integers) {
    // A number outside 0 to 255 is an "invalid value", while another kind of JSON is an "invalid
    // type". 2.0 falls in the second group although it is whole, because JSON holds it as a
    // floating point number; nothing is converted from strings, booleans or null either.
    expect_reads<std::uint8_t>({
        {0, 0},
        {255, 255},
        {256, Fails{"invalid value: integer `256`, expected u8"}},
        {-1, Fails{"invalid value: integer `-1`, expected u8"}},
        {1.5, Fails{"invalid type: floating point `1.5`, expected u8"}},
        {2.0, Fails{"invalid type: floating point `2.0`, expected u8"}},
        {"1", Fails{"invalid type: string \"1\", expected u8"}},
        {true, Fails{"invalid type: boolean `true`, expected u8"}},
        {nullptr, Fails{"invalid type: null, expected u8"}},
    });
    // Both ends of the range are accepted and one step past each end is refused, with the number
    // printed in full rather than wrapped to 32 bits.
    expect_reads<std::int32_t>({
        {-2147483648LL, std::numeric_limits<std::int32_t>::min()},
        {2147483647, std::numeric_limits<std::int32_t>::max()},
        {2147483648LL, Fails{"invalid value: integer `2147483648`, expected i32"}},
        {-2147483649LL, Fails{"invalid value: integer `-2147483649`, expected i32"}},
    });
    // 2^64 - 1 is stored as an unsigned JSON number. A plain cast to a signed type would turn it
    // into -1, so the row checks that it is refused and printed unwrapped.
    expect_reads<std::int64_t>({
        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()},
        {std::numeric_limits<std::uint64_t>::max(),
         Fails{"invalid value: integer `18446744073709551615`, expected i64"}},
    });
    // The opposite case: a negative number must not wrap into a large unsigned one.
    expect_reads<std::uint64_t>({
        {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max()},
        {std::numeric_limits<std::int64_t>::min(),
         Fails{"invalid value: integer `-9223372036854775808`, expected u64"}},
    });
}

TEST(ArgReaders, ScalarsAndStrings) {
    // Integers are accepted as f64. 2^64 - 1 has no exact double and becomes 2^64; the literal in
    // the row rounds the same way, so the two compare equal.
    expect_reads<double>({
        {1, 1.0},
        {-2.5, -2.5},
        {std::numeric_limits<std::uint64_t>::max(), 18446744073709551615.0},
        {"1.5", Fails{"invalid type: string \"1.5\", expected f64"}},
    });
    // Only JSON true and false count; 0 and "true" are not taken for truth values.
    expect_reads<bool>({
        {true, true},
        {false, false},
        {0, Fails{"invalid type: integer `0`, expected a boolean"}},
        {"true", Fails{"invalid type: string \"true\", expected a boolean"}},
    });
    // An empty string is a proper value, not a missing argument.
    expect_reads<std::string>({
        {"", std::string()},
        {"日本語 \"q\"", std::string("日本語 \"q\"")},
        {json::array(), Fails{"invalid type: sequence, expected a string"}},
        {json::object(), Fails{"invalid type: map, expected a string"}},
    });
    // The view is compared by its text, here a, one backslash and b. Its refusals say "a borrowed
    // string", which sets them apart from those of std::string.
    expect_reads<std::string_view>({
        {"a\\b", std::string_view("a\\b")},
        {5, Fails{"invalid type: integer `5`, expected a borrowed string"}},
    });
    // The id must fit 32 bits: 4294967295 is read, 4294967296 is not. It also needs at least one
    // digit and nothing after the digits. A bad id is reported as a type error that quotes the
    // whole string.
    expect_reads<Channel>({
        {"__CHANNEL__:7", Channel{7}},
        {"__CHANNEL__:4294967295", Channel{4294967295U}},
        {"__CHANNEL__:4294967296", Fails{"invalid type: string \"__CHANNEL__:4294967296\", expected a channel "
                                         "(\"__CHANNEL__:<id>\")"}},
        {"__CHANNEL__:", Fails{"invalid type: string \"__CHANNEL__:\", expected a channel (\"__CHANNEL__:<id>\")"}},
        {"__CHANNEL__:7x", Fails{"invalid type: string \"__CHANNEL__:7x\", expected a channel (\"__CHANNEL__:<id>\")"}},
        {7, Fails{"invalid type: integer `7`, expected a channel (\"__CHANNEL__:<id>\")"}},
    });
}

TEST(ArgReaders, ListsOptionalsAndObjects) {
    using Strings = std::vector<std::string>;
    // The refusal of an element is passed up as it is, without its position: ["a", 1] only reports
    // the integer `1`.
    expect_reads<Strings>({
        {json::array(), Strings{}},
        {{"a", "b"}, Strings{"a", "b"}},
        {"a", Fails{"invalid type: string \"a\", expected a sequence"}},
        {{"a", 1}, Fails{"invalid type: integer `1`, expected a string"}},
    });
    expect_reads<std::vector<std::uint8_t>>({
        {{1, 300}, Fails{"invalid value: integer `300`, expected u8"}},
    });
    // Null gives an empty optional. A value of the wrong kind is still refused, in the words of
    // the inner type, and does not quietly become empty.
    expect_reads<std::optional<std::uint32_t>>({
        {nullptr, std::optional<std::uint32_t>{}},
        {5, std::optional<std::uint32_t>{5}},
        {"5", Fails{"invalid type: string \"5\", expected u32"}},
    });
    // nlohmann makes a braced list an object only when every element is a pair starting with a
    // string. So {{"x", 1}, {"y", 2.5}} is an object, while {1, 2} is an array and is refused as a
    // sequence. A bad field is reported with its name in front, a missing one without a prefix.
    expect_reads<Point>({
        {{{"x", 1}, {"y", 2.5}}, Point{1, 2.5, std::nullopt}},
        {{{"x", 1}, {"y", 2}, {"label", "a"}, {"other", true}}, Point{1, 2, "a"}},
        {{{"x", 1}, {"y", 2}, {"label", nullptr}}, Point{1, 2, std::nullopt}},
        {{{"x", 1}}, Fails{"missing field `y`"}},
        {{{"x", 1}, {"y", "2"}}, Fails{"field `y`: invalid type: string \"2\", expected f64"}},
        {{{"x", 1}, {"y", 2}, {"label", 3}}, Fails{"field `label`: invalid type: integer `3`, expected a string"}},
        {{1, 2}, Fails{"invalid type: sequence, expected a point"}},
    });
    // The missing `y` of the second point is reported under the outer field `points`, again
    // without the index of the element.
    expect_reads<Path>({
        {{{"points", {{{"x", 0}, {"y", 0}}, {{"x", 1}, {"y", 1}}}}}, Path{{Point{0, 0, {}}, Point{1, 1, {}}}}},
        {{{"points", {{{"x", 0}, {"y", 0}}, {{"x", 1}}}}}, Fails{"field `points`: missing field `y`"}},
    });
}

TEST(ArgReaders, ArgumentsThatAreMissingOrNotNamed) {
    struct Case {
        std::string command;
        InvokeBody body;
        std::string required;  // reading "value" as a string
        std::optional<std::string> optional;  // reading "value" as an optional string: the error, if any
    };
    // The name in the message ends at the second bar, so "read_file|more" is reported as
    // read_file, and "greet" is used whole. A JSON body that is an array or a string counts as
    // lacking the key, which leaves an optional empty. A bytes body refuses even the optional,
    // because it cannot hold named arguments at all.
    const std::vector<Case> cases = {
        {"plugin:fs|read_file", json{{"other", 1}},
         "invalid args `value` for command `read_file`: command read_file missing required key value", {}},
        {"plugin:fs|read_file|more", json::object(),
         "invalid args `value` for command `read_file`: command read_file missing required key value", {}},
        {"greet", json::array({"x"}), "invalid args `value` for command `greet`: command greet missing required key value",
         {}},
        {"greet", json("x"), "invalid args `value` for command `greet`: command greet missing required key value", {}},
        {"greet", Bytes{1, 2},
         "invalid args `value` for command `greet`: command greet expected a value for key value but the IPC call "
         "used a bytes payload",
         "invalid args `value` for command `greet`: command greet expected a value for key value but the IPC call "
         "used a bytes payload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto recorded = make_call(c.command, json::object());
        // The body is replaced after the call is made, so that the bytes row takes the same path
        // as the JSON rows.
        recorded.call.body = c.body;
        const auto required = arg<std::string>(recorded.call, "value");
        ASSERT_FALSE(required);
        EXPECT_EQ(required.error().message, c.required);
        const auto optional = arg<std::optional<std::string>>(recorded.call, "value");
        if (c.optional) {
            ASSERT_FALSE(optional);
            EXPECT_EQ(optional.error().message, *c.optional);
        } else {
            ASSERT_TRUE(optional);
            EXPECT_FALSE(optional->has_value());
        }
    }
}

TEST(ArgReaders, BorrowedStringOutlivesAMoveOfTheCall) {
    // The two lengths matter: common std::string implementations keep 2 characters inside the
    // string object but 100 on the heap. A view of the short one survives only if moving the call
    // leaves the string object itself where it was.
    auto recorded = make_call("greet", json{{"name", std::string(100, 'x')}, {"short", "ab"}});
    const auto long_name = arg<std::string_view>(recorded.call, "name");
    const auto short_name = arg<std::string_view>(recorded.call, "short");
    ASSERT_TRUE(long_name && short_name);
    const Invoke moved = std::move(recorded.call);
    EXPECT_EQ(*long_name, std::string(100, 'x'));
    EXPECT_EQ(*short_name, "ab");
    // Equal text could also come from stale memory, so the address is compared too: the moved call
    // must still use the very same characters.
    EXPECT_EQ(arg<std::string_view>(moved, "short").value().data(), short_name->data());
}

TEST(ArgReaders, BytesBody) {
    auto recorded = make_call("plugin:fs|write", json::object());
    // The body as a whole is refused here, so the message names the command but no argument.
    const auto refused = bytes_body(recorded.call);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "invalid args for command `write`: command write expected a bytes payload but the IPC call used a JSON "
              "value");
    recorded.call.body = Bytes{0, 255, 7};
    const auto bytes = bytes_body(recorded.call);
    ASSERT_TRUE(bytes);
    // Copied into a Bytes to get an equality comparison; the inner parentheses keep the macro from
    // splitting the braces at their commas.
    EXPECT_EQ(Bytes(bytes->begin(), bytes->end()), (Bytes{0, 255, 7}));
}

TEST(ArgReaders, ByteArgumentsComeFromTheAttachments) {
    auto recorded = make_call("plugin:fs|write_file",
                              json{{"first", "__BYTES__:0"}, {"second", "__BYTES__:1"}, {"beyond", "__BYTES__:2"},
                                   {"text", "abc"}, {"numbers", {1, 2}}, {"bare", "__BYTES__:"}});
    // The number after "__BYTES__:" is an index from zero. With two attachments, 0 and 1 are found
    // and 2 is one too far.
    recorded.call.attachments = {Bytes{1, 2}, Bytes{}};
    const auto first = bytes_arg(recorded.call, "first");
    ASSERT_TRUE(first);
    EXPECT_EQ(Bytes(first->begin(), first->end()), (Bytes{1, 2}));
    ASSERT_TRUE(bytes_arg(recorded.call, "second"));
    // An empty attachment is a successful read of no bytes, not a missing argument.
    EXPECT_TRUE(bytes_arg(recorded.call, "second")->empty());

    const std::string expected = ", expected bytes (an ArrayBuffer or a typed array)";
    // The shared ending is added row by row because a missing key has a message of its own.
    // "numbers" shows that a JSON array of small integers is not accepted as bytes.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"beyond", "invalid type: string \"__BYTES__:2\"" + expected},
        {"bare", "invalid type: string \"__BYTES__:\"" + expected},
        {"text", "invalid type: string \"abc\"" + expected},
        {"numbers", "invalid type: sequence" + expected},
        {"absent", "command write_file missing required key absent"},
    };
    for (const auto& [key, reason] : refused) {
        SCOPED_TRACE(key);
        const auto read = bytes_arg(recorded.call, key);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message, "invalid args `" + key + "` for command `write_file`: " + reason);
    }
}

}  // namespace
