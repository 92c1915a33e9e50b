// Everything fixed when the program is built that the shell needs to run it.
#pragma once

#include <memory>
#include <optional>

#include "webshell/acl.hpp"
#include "webshell/assets.hpp"
#include "webshell/config.hpp"

namespace webshell {

struct Context {
    Config config;
    std::unique_ptr<Assets> assets;
    std::optional<Icon> default_window_icon;
    std::optional<Icon> app_icon;
    PackageInfo package_info;
    SecurityPattern pattern = SecurityPattern::Brownfield;
    acl::RuntimeAuthority runtime_authority;
    std::optional<std::string> plugin_global_scripts;
};

}  // namespace webshell
