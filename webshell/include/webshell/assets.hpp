// The table of assets the in-process origin serves. The program hands the shell one object
// behind this interface; the streams it holds are compressed and decoded on each request.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

// A content-security-policy hash source, e.g. "'sha256-…'", marked as a script or a style.
struct CspHash {
    enum class Kind { Script, Style };
    Kind kind;
    std::string_view source;

    bool operator==(const CspHash&) const = default;
};

struct StoredAsset {
    std::string_view key;                   // absolute URL path, e.g. "/index.html"
    std::span<const std::uint8_t> stream;   // the stored (compressed) bytes
};

class Assets {
public:
    virtual ~Assets() = default;

    // One-time preparation before the first request.
    virtual void setup() = 0;

    // The decoded bytes of the asset under exactly this key, or nothing when the key is absent
    // or its stream does not decode.
    [[nodiscard]] virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;

    // Every stored entry in the table's own order.
    [[nodiscard]] virtual std::span<const StoredAsset> iterate() const = 0;

    // Hash sources to add to the policy of the HTML asset under `html_key`.
    [[nodiscard]] virtual std::vector<CspHash> policy_digests(std::string_view html_key) const = 0;
};

}  // namespace webshell
