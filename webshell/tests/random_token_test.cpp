/*
 * Checks that generated tokens have the right form and differ from one another, and that a
 * presented token is accepted only if it equals the expected one in full.
 */
#include "core/random_token.hpp"

#include <gtest/gtest.h>

namespace {

using webshell::random_token;
using webshell::token_matches;

TEST(RandomToken, IsSixtyFourHexDigitsAndNewEachTime) {
    const auto first = random_token();
    const auto second = random_token();
    // Has to stop the test on failure, because the lines below dereference both results.
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first->size(), 64u);
    EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos) << *first;
    EXPECT_NE(*first, *second);
}

TEST(TokenMatches, OnlyTheWholeTokenMatches) {
    const std::string token = "0123456789abcdef";
    struct Case {
        std::string presented;
        bool matches;
    };
    // The explicit length of 17 keeps the zero byte in the string; without it the text would end
    // at 16 characters and equal the token.
    const std::vector<Case> cases = {
        {token, true},
        {"1123456789abcdef", false},  // first byte differs
        {"0123456789abcdee", false},  // last byte differs
        {"0123456789ABCDEF", false},
        {"0123456789abcde", false},   // a prefix
        {token + "0", false},         // longer
        {std::string("0123456789abcdef\0", 17), false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(token_matches(c.presented, token), c.matches) << c.presented;
    EXPECT_FALSE(token_matches("", "")) << "an empty token admits nothing";
}

}  // namespace
