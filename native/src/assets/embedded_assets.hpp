#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "webshell/assets.hpp"

namespace quillorent {

// An immutable asset table over streams that live elsewhere (the executable's read-only
// data): it holds only references. `entries` must be sorted by key in byte order.
class AssetTable final : public webshell::Assets {
public:
    AssetTable(std::span<const webshell::StoredAsset> entries, std::span<const webshell::CspHash> html_digests);

    void setup() override {}
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
    [[nodiscard]] std::span<const webshell::StoredAsset> iterate() const override { return entries_; }
    [[nodiscard]] std::vector<webshell::CspHash> policy_digests(std::string_view html_key) const override;

private:
    std::span<const webshell::StoredAsset> entries_;
    std::span<const webshell::CspHash> html_digests_;  // apply to every HTML asset
};

// The whole Brotli stream decoded, or nothing when it is corrupt or ends early.
std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<const std::uint8_t> stream);

// The table of the assets compiled into the executable.
std::unique_ptr<webshell::Assets> make_embedded_assets();

}  // namespace quillorent
