#include "opener/opener.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "link_interception_js.hpp"
#include "opener/url_scope.hpp"
#include "path/path_ops.hpp"
#include "scope/path_scope.hpp"

namespace webshell::plugins {
namespace {

using nlohmann::json;

// This opener always uses the default application; asking for another one is refused rather
// than silently ignored.
Result<void> no_chosen_application(const Invoke& call) {
    const auto* body = std::get_if<json>(&call.body);
    if (body == nullptr || !body->is_object() || !body->contains("with") || body->at("with").is_null()) return {};
    return make_error("opening with a chosen application (`with`) is not supported");
}

Result<std::string> absolute_path(std::string path) {
    if (!path::is_absolute(path)) return make_error("the path `" + path + "` is not absolute");
    return path;
}

// {"paths": [..]}, or a single {"path": ..}; each absolute.
Result<std::vector<std::string>> paths_to_reveal(const Invoke& call, std::string_view command) {
    const auto* body = std::get_if<json>(&call.body);
    if (body != nullptr && body->is_object() && !body->contains("paths")) {
        auto path = string_arg(call, command, "path");
        if (!path) return path.error();
        auto checked = absolute_path(std::move(path).value());
        if (!checked) return checked.error();
        return std::vector<std::string>{std::move(checked).value()};
    }
    auto value = json_arg(call, command, "paths");
    if (!value) return value.error();
    if (!value->is_array() || value->empty() ||
        !std::ranges::all_of(*value, [](const json& item) { return item.is_string(); })) {
        return make_error(invalid_args_message(command, "paths", "expected a non-empty sequence of strings"));
    }
    std::vector<std::string> paths;
    for (const auto& item : *value) {
        auto checked = absolute_path(item.get<std::string>());
        if (!checked) return checked.error();
        paths.push_back(std::move(checked).value());
    }
    return paths;
}

Desktop::Done answer_with(Reply reply) {
    return [reply = std::move(reply)](Result<void> result) {
        if (result) {
            reply.resolve(nullptr);
        } else {
            reply.reject(result.error().message);
        }
    };
}

class Opener final : public Plugin {
public:
    Opener(OpenerOptions options, std::unique_ptr<Desktop> desktop)
        : options_(options), desktop_(std::move(desktop)) {}

    [[nodiscard]] std::string_view name() const override { return "opener"; }

    Result<void> setup(PluginHost& host, const json*) override {
        host_ = &host;
        return {};
    }

    [[nodiscard]] std::vector<std::string> page_scripts() const override {
        if (!options_.open_links_on_click) return {};
        return {std::string(scripts::kLinkInterceptionScript)};
    }

    bool handle(std::string_view command, Invoke call) override {
        static constexpr CommandTable<Opener, 3> kCommands{{
            {"open_url", &Opener::open_url_command},
            {"open_path", &Opener::open_path_command},
            {"reveal_item_in_dir", &Opener::reveal_command},
        }};
        return dispatch_command(*this, kCommands, command, std::move(call));
    }

private:
    void open_url_command(std::string_view command, Invoke call) {
        auto url = string_arg(call, command, "url");
        if (!url) return call.reply.reject(url.error().message);
        if (auto plain = no_chosen_application(call); !plain) return call.reply.reject(plain.error().message);
        if (!url_in_scope(call.global_scope, *url)) {
            return call.reply.reject("not allowed to open the URL `" + *url + "`: it is outside the opener's scope");
        }
        on_main(call.reply, [url = std::move(url).value()](Desktop& desktop, Desktop::Done done) {
            desktop.open_url(url, std::move(done));
        });
    }

    void open_path_command(std::string_view command, Invoke call) {
        auto path = string_arg(call, command, "path");
        if (!path) return call.reply.reject(path.error().message);
        if (auto plain = no_chosen_application(call); !plain) return call.reply.reject(plain.error().message);
        auto absolute = absolute_path(std::move(path).value());
        if (!absolute) return call.reply.reject(absolute.error().message);
        if (!path_allowed(call.global_scope, *absolute)) {
            return call.reply.reject("not allowed to open the path `" + *absolute +
                                     "`: it is outside the opener's scope");
        }
        on_main(call.reply, [path = path::normalize(*absolute)](Desktop& desktop, Desktop::Done done) {
            desktop.open_path(path, std::move(done));
        });
    }

    void reveal_command(std::string_view command, Invoke call) {
        auto paths = paths_to_reveal(call, command);
        if (!paths) return call.reply.reject(paths.error().message);
        on_main(call.reply, [paths = std::move(paths).value()](Desktop& desktop, Desktop::Done done) {
            desktop.reveal(paths, std::move(done));
        });
    }

    [[nodiscard]] bool path_allowed(const std::optional<acl::Scope>& scope, std::string_view path) const {
        if (host_ == nullptr) return false;
        const PluginHost& host = *host_;
        return path_in_scope(scope, path, [&host](BaseDirectory directory) { return host.base_directory(directory); });
    }

    // The desktop is used on the main thread only.
    template <typename Task>
    void on_main(const Reply& reply, Task task) {
        if (host_ == nullptr) return reply.reject("the opener plugin is not set up");
        host_->run_on_main([desktop = desktop_.get(), reply, task = std::move(task)]() mutable {
            task(*desktop, answer_with(reply));
        });
    }

    OpenerOptions options_;
    std::unique_ptr<Desktop> desktop_;
    PluginHost* host_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> make_opener(OpenerOptions options, std::unique_ptr<Desktop> desktop) {
    return std::make_unique<Opener>(options, std::move(desktop));
}

}  // namespace webshell::plugins
