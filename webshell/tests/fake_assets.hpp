// An asset table for tests that stores bodies as they are, without compression.
#pragma once

#include <map>
#include <string>

#include "webshell/assets.hpp"

namespace webshell::testing {

class FakeAssets final : public Assets {
public:
    explicit FakeAssets(std::map<std::string, std::string> bodies) : bodies_(std::move(bodies)) {}

    void setup() override {}
    // The key is matched exactly as given. An unknown key gives nullopt, while a stored empty body
    // gives an empty vector, and the caller gets its own copy.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
        const auto found = bodies_.find(std::string(key));
        if (found == bodies_.end()) return std::nullopt;
        return std::vector<std::uint8_t>(found->second.begin(), found->second.end());
    }
    // Lists nothing, even when bodies are stored; they can be reached through get alone.
    std::span<const StoredAsset> iterate() const override { return {}; }
    std::vector<CspHash> policy_digests(std::string_view) const override { return {}; }

private:
    std::map<std::string, std::string> bodies_;
};

}  // namespace webshell::testing
