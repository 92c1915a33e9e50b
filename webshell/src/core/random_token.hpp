// Unguessable per-run tokens: the local-file server's URL token and the key by which the
// script interface shows that a call comes from it.
#pragma once

#include <string>
#include <string_view>

#include "webshell/result.hpp"

namespace webshell {

// 32 bytes from the system's random source, as 64 lower-case hex digits.
Result<std::string> random_token();

// Whether `presented` is `token`. The time taken does not depend on where the two differ, and
// an empty token matches nothing.
bool token_matches(std::string_view presented, std::string_view token);

}  // namespace webshell
