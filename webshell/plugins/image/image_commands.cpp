// The built-in "image" command group: images as resources of the calling window, made from
// RGBA pixels, from PNG, JPEG or ICO data, or from an image file inside the local-file
// protocol's scope; their pixels and size. "plugin:resources|close" releases them.
#include "image/image_data.hpp"
#include "webshell/plugins.hpp"

namespace webshell::plugins {
namespace {

using nlohmann::json;

class ImageCommands final : public CommandPlugin<ImageCommands> {
public:
    static std::span<const Command<ImageCommands>> command_table() {
        static constexpr Command<ImageCommands> table[] = {
            {"new", &ImageCommands::create},
            {"from_bytes", &ImageCommands::from_bytes},
            {"from_path", &ImageCommands::from_path},
            {"rgba", &ImageCommands::rgba},
            {"size", &ImageCommands::size},
        };
        return table;
    }

    [[nodiscard]] std::string_view name() const override { return "image"; }

    Result<void> setup(PluginHost& host, const json*) override {
        host_ = &host;
        for (const auto& pattern : host.context().config.app.security.asset_protocol.scope) {
            file_scope_.allow.emplace_back(pattern);
        }
        return {};
    }

private:
    // {rgba: bytes, width, height}: an image of straight RGBA pixels, rows top to bottom.
    Result<json> create(const Invoke& call) {
        auto pixels = bytes_arg(call, "rgba");
        if (!pixels) return pixels.error();
        auto width = arg<std::uint32_t>(call, "width");
        if (!width) return width.error();
        auto height = arg<std::uint32_t>(call, "height");
        if (!height) return height.error();
        auto image = images::image_from_rgba(*width, *height, *pixels);
        if (!image) return image.error();
        return json(host_->resources(call.window_label).add(std::move(*image)));
    }

    // {bytes}: a PNG, JPEG or ICO image, decoded on a task thread.
    void from_bytes(Invoke call) {
        host_->spawn([this, call = std::move(call)] {
            auto data = bytes_arg(call, "bytes");
            if (!data) return call.reply.reject(data.error().message);
            add_decoded(call, images::decode_image(*data));
        });
    }

    // {path}: an image file inside the local-file protocol's scope, read and decoded on a task
    // thread.
    void from_path(Invoke call) {
        host_->spawn([this, call = std::move(call)] {
            auto path = arg<std::string>(call, "path");
            if (!path) return call.reply.reject(path.error().message);
            const DirectoryLookup folders = [this](BaseDirectory directory) { return host_->base_directory(directory); };
            auto data = images::read_image_file(*path, file_scope_, folders);
            if (!data) return call.reply.reject(data.error().message);
            add_decoded(call, images::decode_image(*data));
        });
    }

    // {rid}: the image's pixels as bytes (straight RGBA, rows top to bottom).
    void rgba(Invoke call) {
        auto image = find(call);
        if (!image) return call.reply.reject(image.error().message);
        call.reply.resolve_bytes((*image)->rgba);
    }

    // {rid}: {width, height}.
    Result<json> size(const Invoke& call) {
        auto image = find(call);
        if (!image) return image.error();
        return json{{"width", (*image)->width}, {"height", (*image)->height}};
    }

    Result<std::shared_ptr<Image>> find(const Invoke& call) {
        auto id = arg<ResourceId>(call, "rid");
        if (!id) return id.error();
        return host_->resources(call.window_label).get_as<Image>(*id);
    }

    void add_decoded(const Invoke& call, Result<std::shared_ptr<Image>> image) {
        if (!image) return call.reply.reject(image.error().message);
        call.reply.resolve(host_->resources(call.window_label).add(std::move(*image)));
    }

    PluginHost* host_ = nullptr;
    acl::Scope file_scope_;  // the local-file protocol's patterns, "$RESOURCE/**", …
};

}  // namespace

std::unique_ptr<Plugin> image_commands() { return std::make_unique<ImageCommands>(); }

}  // namespace webshell::plugins
