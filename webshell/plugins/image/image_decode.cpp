// Decoding with gdk-pixbuf, a GLib-based image library that needs no display: the loader of
// the recognised format only, so no other of the system's image loaders sees a page's bytes.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "image/image_data.hpp"

namespace webshell::plugins::images {
namespace {

// Both pointers refer to string literals, so copies are cheap and nothing is freed.
struct FormatNames {
    const char* loader;   // gdk-pixbuf's name of the format
    const char* display;  // for messages
};

FormatNames names_of(ImageFormat format) {
    switch (format) {
        case ImageFormat::Png: return {"png", "PNG"};
        case ImageFormat::Jpeg: return {"jpeg", "JPEG"};
        case ImageFormat::Ico: return {"ico", "ICO"};
    }
    return {"png", "PNG"};
}

struct LoaderDeleter {
    void operator()(GdkPixbufLoader* loader) const {
        // A loader must be closed before its last reference goes, also on early returns. The error
        // is dropped because a destructor has nobody to report it to.
        gdk_pixbuf_loader_close(loader, nullptr);  // harmless when already closed
        g_object_unref(loader);
    }
};
using LoaderPtr = std::unique_ptr<GdkPixbufLoader, LoaderDeleter>;

// Takes ownership of the error, which may be null; its message is copied before it is freed.
Error failure(const FormatNames& names, GError* error) {
    std::string reason = error != nullptr ? error->message : "the decoder gave no image";
    if (error != nullptr) g_error_free(error);
    return make_error("failed to decode the " + std::string(names.display) + " image: " + reason);
}

// The pixbuf's pixels as straight RGBA: gdk-pixbuf keeps rows padded to a stride, and RGB
// without an alpha channel.
std::vector<std::uint8_t> rgba_of(GdkPixbuf* pixbuf) {
    const auto width = static_cast<std::size_t>(gdk_pixbuf_get_width(pixbuf));
    const auto height = static_cast<std::size_t>(gdk_pixbuf_get_height(pixbuf));
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    const auto channels = static_cast<std::size_t>(gdk_pixbuf_get_n_channels(pixbuf));
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    std::vector<std::uint8_t> rgba(width * height * 4);
    for (std::size_t y = 0; y < height; ++y) {
        // Source rows are a stride apart, output rows are packed. Three RGB pixels fill 9 bytes,
        // yet their row may take 12.
        const guint8* row = pixels + y * stride;
        std::uint8_t* out = rgba.data() + y * width * 4;
        for (std::size_t x = 0; x < width; ++x, row += channels, out += 4) {
            std::memcpy(out, row, 3);
            // Pixels without an alpha channel become fully opaque.
            out[3] = channels == 4 ? row[3] : 0xff;
        }
    }
    return rgba;
}

}  // namespace

Result<std::shared_ptr<Image>> decode_image(std::span<const std::uint8_t> data) {
    auto header = read_image_header(data);
    if (!header) return header.error();
    // Refuses an oversized claim before any decoder sees the data.
    if (auto fits = check_image_size(header->width, header->height); !fits) return fits.error();

    const FormatNames names = names_of(header->format);
    GError* error = nullptr;
    LoaderPtr loader(gdk_pixbuf_loader_new_with_type(names.loader, &error));
    if (!loader) return failure(names, error);
    // Closing is part of decoding: data that ends too early may be reported only here. The ||
    // skips it after a failed write, so the error is set at most once.
    if (!gdk_pixbuf_loader_write(loader.get(), data.data(), data.size(), &error) ||
        !gdk_pixbuf_loader_close(loader.get(), &error)) {
        return failure(names, error);
    }
    // Borrowed from the loader, so it is not unreferenced here and must be copied while the loader
    // lives.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (pixbuf == nullptr) return failure(names, nullptr);
    // rgba_of relies on this layout: it copies three one-byte samples per pixel and reads a fourth
    // only as alpha.
    const bool plain = gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB &&
                       gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 &&
                       (gdk_pixbuf_get_n_channels(pixbuf) == 3 || gdk_pixbuf_get_n_channels(pixbuf) == 4);
    if (!plain) return make_error("failed to decode the " + std::string(names.display) + " image: unexpected pixel layout");
    const auto width = static_cast<std::uint64_t>(gdk_pixbuf_get_width(pixbuf));
    const auto height = static_cast<std::uint64_t>(gdk_pixbuf_get_height(pixbuf));
    // The decoded size is what rgba_of allocates by, and it can differ from the declared one: an
    // icon's header combines the maxima of several images, while the decoder gives one image.
    if (auto fits = check_image_size(width, height); !fits) return fits.error();
    return std::make_shared<Image>(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                   rgba_of(pixbuf));
}

}  // namespace webshell::plugins::images
