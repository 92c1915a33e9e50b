#include "assets/embedded_assets.hpp"

namespace quillorent {
namespace {

// Placeholder until the build step embeds the front end: a table without entries.
class NoAssets final : public webshell::Assets {
public:
    void setup() override {}
    std::optional<std::vector<std::uint8_t>> get(std::string_view) const override { return std::nullopt; }
    std::span<const webshell::StoredAsset> iterate() const override { return {}; }
    std::vector<webshell::CspHash> policy_digests(std::string_view) const override { return {}; }
};

}  // namespace

std::unique_ptr<webshell::Assets> make_embedded_assets() { return std::make_unique<NoAssets>(); }

}  // namespace quillorent
