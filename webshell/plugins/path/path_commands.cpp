// The built-in "path" command group: lexical path operations and the base directories.
#include <filesystem>
#include <system_error>
#include <utility>

#include "path/path_ops.hpp"
#include "webshell/plugins.hpp"

namespace webshell::plugins {
namespace {

using nlohmann::json;

// Chosen over the template below for operations that can fail, such as extname, because a
// non-template overload wins when both fit equally well. The error is passed on instead of being
// treated as a value.
Result<json> to_json(Result<std::string> result) {
    if (!result) return result.error();
    return json(std::move(result).value());
}

// For operations that cannot fail, such as normalize with its string or is_absolute with its bool.
template <typename T>
Result<json> to_json(T value) {
    return json(std::move(value));
}

// Every command is answered at once.
class PathCommands final : public CommandPlugin<PathCommands> {
public:
    static std::span<const Command<PathCommands>> command_table() {
        // Commands that need only a path share on_path, instantiated with the operation itself;
        // the others have methods of their own. Static storage keeps the returned span valid.
        static constexpr Command<PathCommands> table[] = {
            {"basename", &PathCommands::basename},
            {"dirname", &PathCommands::on_path<path::dirname>},
            {"extname", &PathCommands::on_path<path::extname>},
            {"is_absolute", &PathCommands::on_path<path::is_absolute>},
            {"join", &PathCommands::join},
            {"normalize", &PathCommands::on_path<path::normalize>},
            {"resolve", &PathCommands::resolve},
            {"resolve_directory", &PathCommands::resolve_directory},
        };
        return table;
    }

    [[nodiscard]] std::string_view name() const override { return "path"; }

    Result<void> setup(PluginHost& host, const json*) override {
        host_ = &host;
        return {};
    }

private:
    // Commands taking {path}: one lexical operation on it.
    template <auto operation>
    Result<json> on_path(const Invoke& call) {
        auto path = arg<std::string_view>(call, "path");
        if (!path) return path.error();
        // The operation's return type selects the to_json overload, so a new operation fits in the
        // table if it takes a path and returns a Result of a string or a value JSON can hold.
        return to_json(operation(*path));
    }

    // {path, ext?}
    Result<json> basename(const Invoke& call) {
        auto path = arg<std::string_view>(call, "path");
        if (!path) return path.error();
        auto suffix = arg<std::optional<std::string>>(call, "ext");
        if (!suffix) return suffix.error();
        // With no "ext" the optional is empty and the whole name is kept. "/a/b.txt" with ".txt"
        // gives "b".
        return to_json(path::basename(*path, *suffix));
    }

    // {paths}
    Result<json> join(const Invoke& call) {
        auto paths = arg<std::vector<std::string>>(call, "paths");
        if (!paths) return paths.error();
        // Joining cannot fail: an empty list, or one of empty strings only, gives ".".
        return json(path::join(*paths));
    }

    // {paths}: joined onto the working directory.
    Result<json> resolve(const Invoke& call) {
        auto paths = arg<std::vector<std::string>>(call, "paths");
        if (!paths) return paths.error();
        std::error_code failure;
        // This overload reports failure through the error code instead of throwing, so an
        // unreadable working directory becomes an ordinary error answer.
        const auto working_directory = std::filesystem::current_path(failure);
        if (failure) return make_error("the working directory is unknown: " + failure.message());
        // With the working directory "/home/a", the parts ["../b"] give "/home/b".
        return json(path::resolve(working_directory.string(), *paths));
    }

    // {directory, path?}: the base directory's folder, with `path` joined onto it.
    Result<json> resolve_directory(const Invoke& call) {
        auto directory = arg<BaseDirectory>(call, "directory");
        if (!directory) return directory.error();
        auto relative = arg<std::optional<std::string>>(call, "path");
        if (!relative) return relative.error();
        // The folder is known only to the host, and the pointer is null until setup has run.
        // Argument errors are reported before this one.
        if (host_ == nullptr) return make_error("the path commands are not set up");
        auto base = host_->base_directory(*directory);
        if (!base) return base.error();
        // A missing path becomes an empty part, which join skips, leaving the folder alone. An
        // absolute path replaces the folder, since join starts over from it.
        return json(path::join({base->string(), relative->value_or("")}));
    }

    const PluginHost* host_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> path_commands() { return std::make_unique<PathCommands>(); }

}  // namespace webshell::plugins
