// The opener's URL scope: entries {"url": pattern} where "*" matches any run of characters.
#pragma once

#include <optional>
#include <string_view>

#include "webshell/acl.hpp"

namespace webshell::plugins {

// True when an allow entry matches `url` and no deny entry does. Entries of other shapes are
// not URL entries and match nothing; without a scope nothing is allowed.
bool url_in_scope(const std::optional<acl::Scope>& scope, std::string_view url);

}  // namespace webshell::plugins
