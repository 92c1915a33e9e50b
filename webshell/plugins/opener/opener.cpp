/*
 * Turns three page commands into calls on a Desktop: opening a URL, opening a path and revealing
 * items. A command reads its arguments first and rejects the call at the first one that fails.
 * Opening is then checked against the call's global scope, where path entries may need the host
 * that setup stored. What passes goes to the desktop together with a callback holding the reply,
 * so the answer can come after the command method has returned.
 */
#include "opener/opener.hpp"

#include <string>
#include <utility>
#include <vector>

#include "link_interception_js.hpp"
#include "opener/url_scope.hpp"
#include "path/path_ops.hpp"
#include "scope/path_scope.hpp"

namespace webshell::plugins {
namespace {

using nlohmann::json;

// Being a type of its own lets ArgReader be specialised for it below, which adds the non-empty
// rule without changing how plain string vectors are read.
struct RevealPaths {
    std::vector<std::string> paths;
};

}  // namespace
}  // namespace webshell::plugins

namespace webshell {

// A non-empty array of strings.
template <>
struct ArgReader<plugins::RevealPaths> {
    static Result<plugins::RevealPaths> read(const nlohmann::json& value) {
        auto paths = ArgReader<std::vector<std::string>>::read(value);
        // An empty list must stop here: the GIO desktop takes the first path with front() when it
        // falls back to opening a folder.
        if (!paths || paths->empty()) return make_error("expected a non-empty sequence of strings");
        return plugins::RevealPaths{std::move(paths).value()};
    }
};

}  // namespace webshell

namespace webshell::plugins {
namespace {

// This opener always uses the default application; asking for another one is refused rather
// than silently ignored.
Result<void> no_chosen_application(const Invoke& call) {
    // The outer Result says whether the argument could be read, the inner optional whether it
    // holds a value. Only an empty optional passes.
    auto with = arg<std::optional<json>>(call, "with");
    if (!with) return with.error();
    if (!with->has_value()) return {};
    return make_error("opening with a chosen application (`with`) is not supported");
}

// On success the string comes back unchanged, so callers can move it through the check. Nothing is
// normalised here: "/a/../b" passes as it stands.
Result<std::string> absolute_path(std::string path) {
    if (!path::is_absolute(path)) return make_error("the path `" + path + "` is not absolute");
    return path;
}

// {"paths": [..]}, or a single {"path": ..} when the arguments have no "paths"; each absolute.
Result<std::vector<std::string>> paths_to_reveal(const Invoke& call) {
    const auto* body = std::get_if<json>(&call.body);
    std::vector<std::string> paths;
    // When an object has both keys, "paths" wins and "path" is not looked at. A body that is not
    // an object also takes the second branch.
    if (body != nullptr && body->is_object() && !body->contains("paths")) {
        auto path = arg<std::string_view>(call, "path");
        if (!path) return path.error();
        paths.emplace_back(*path);
    } else {
        auto several = arg<RevealPaths>(call, "paths");
        if (!several) return several.error();
        paths = std::move(several->paths);
    }
    for (auto& path : paths) {
        // Each string is moved out, checked and moved back into its slot. The first relative path
        // fails the whole list, so nothing is revealed in part.
        auto checked = absolute_path(std::move(path));
        if (!checked) return checked.error();
        path = std::move(checked).value();
    }
    return paths;
}

// Builds the callback that keeps the reply until the desktop is finished: success resolves with
// null, failure rejects with the error's message. The reply is held by value because the Invoke
// may be gone by then, and std::function requires the closure, and so Reply, to be copyable.
Desktop::Done answer_with(Reply reply) {
    return [reply = std::move(reply)](Result<void> result) {
        if (result) {
            reply.resolve(nullptr);
        } else {
            reply.reject(result.error().message);
        }
    };
}

class Opener final : public CommandPlugin<Opener> {
public:
    static std::span<const Command<Opener>> command_table() {
        // The span returned below only points at the table, so the table needs static storage.
        static constexpr Command<Opener> table[] = {
            {"open_url", &Opener::open_url},
            {"open_path", &Opener::open_path},
            {"reveal_item_in_dir", &Opener::reveal_item_in_dir},
        };
        return table;
    }

    Opener(OpenerOptions options, std::unique_ptr<Desktop> desktop)
        : options_(options), desktop_(std::move(desktop)) {}

    [[nodiscard]] std::string_view name() const override { return "opener"; }

    Result<void> setup(PluginHost& host, const json*) override {
        // Borrowed, not owned: the host must outlive its use in path_allowed, which refuses every
        // path while this pointer is null.
        host_ = &host;
        return {};
    }

    [[nodiscard]] std::vector<std::string> page_scripts() const override {
        if (!options_.open_links_on_click) return {};
        return {std::string(scripts::kLinkInterceptionScript)};
    }

private:
    // The desktop answers later, from the main loop, so each command takes the call.

    void open_url(Invoke call) {
        auto url = arg<std::string_view>(call, "url");
        if (!url) return call.reply.reject(url.error().message);
        // Comes before the scope check, so a call naming an application gets this message even
        // when its URL is out of scope.
        if (auto plain = no_chosen_application(call); !plain) return call.reply.reject(plain.error().message);
        if (!url_in_scope(call.global_scope, *url)) {
            return call.reply.reject("not allowed to open the URL `" + std::string(*url) +
                                     "`: it is outside the opener's scope");
        }
        desktop_->open_url(std::string(*url), answer_with(call.reply));
    }

    void open_path(Invoke call) {
        auto path = arg<std::string_view>(call, "path");
        if (!path) return call.reply.reject(path.error().message);
        if (auto plain = no_chosen_application(call); !plain) return call.reply.reject(plain.error().message);
        auto absolute = absolute_path(std::string(*path));
        if (!absolute) return call.reply.reject(absolute.error().message);
        if (!path_allowed(call.global_scope, *absolute)) {
            return call.reply.reject("not allowed to open the path `" + *absolute +
                                     "`: it is outside the opener's scope");
        }
        // path_in_scope matches the normalised path, so the same form is opened: "/a/../b" is both
        // judged and opened as "/b".
        desktop_->open_path(path::normalize(*absolute), answer_with(call.reply));
    }

    void reveal_item_in_dir(Invoke call) {
        auto paths = paths_to_reveal(call);
        if (!paths) return call.reply.reject(paths.error().message);
        // The list has at least one entry here and all entries are absolute, as paths_to_reveal
        // has checked.
        desktop_->reveal(*paths, answer_with(call.reply));
    }

    [[nodiscard]] bool path_allowed(const std::optional<acl::Scope>& scope, std::string_view path) const {
        if (host_ == nullptr) return false;
        const PluginHost& host = *host_;
        // The lookup lets scope entries that start with a variable be resolved through the host.
        // It captures a reference and is meant to be used only during this call.
        return path_in_scope(scope, path, [&host](BaseDirectory directory) { return host.base_directory(directory); });
    }

    OpenerOptions options_;
    std::unique_ptr<Desktop> desktop_;
    PluginHost* host_ = nullptr;
};

}  // namespace

// The plugin becomes the desktop's owner, and everything specific to a platform stays behind that
// parameter.
std::unique_ptr<Plugin> make_opener(OpenerOptions options, std::unique_ptr<Desktop> desktop) {
    return std::make_unique<Opener>(options, std::move(desktop));
}

}  // namespace webshell::plugins
