// An image as commands hand it to a page: a resource of straight RGBA pixels.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "webshell/resources.hpp"

namespace webshell {

struct Image final : Resource {
    static constexpr std::string_view kKind = "image";

    Image(std::uint32_t image_width, std::uint32_t image_height, std::vector<std::uint8_t> image_rgba)
        : width(image_width), height(image_height), rgba(std::move(image_rgba)) {}
    [[nodiscard]] std::string_view kind() const override { return kKind; }

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom, not premultiplied
};

}  // namespace webshell
