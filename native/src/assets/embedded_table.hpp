// The table that the asset packer generates when the program is built. Everything here is
// constant-initialised and refers into the executable's read-only data.
#pragma once

#include <span>
#include <string_view>

#include "webshell/assets.hpp"

namespace quillorent::generated {

// Every embedded asset, sorted by key (byte order).
extern const std::span<const webshell::StoredAsset> kEmbeddedAssets;

// The hash source of the script bundle: "'sha256-…'".
extern const std::string_view kScriptDigest;

}  // namespace quillorent::generated
