// The built-in "path" command group: lexical path operations and the base directories.
#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

#include "path/path_ops.hpp"
#include "webshell/plugins.hpp"

namespace webshell::plugins {
namespace {

using nlohmann::json;

Error invalid_type(std::string_view command, std::string_view key, const json& value, std::string_view expected) {
    return make_error(invalid_args_message(
        command, key, "invalid type: " + json_kind_description(value) + ", expected " + std::string(expected)));
}

// An argument that may be missing or null.
Result<std::optional<std::string>> optional_string_arg(const Invoke& call, std::string_view command,
                                                       std::string_view key) {
    const auto* body = std::get_if<json>(&call.body);
    if (body == nullptr || !body->is_object() || !body->contains(key) || body->at(key).is_null()) {
        return std::optional<std::string>{};
    }
    const auto& value = body->at(key);
    if (!value.is_string()) return invalid_type(command, key, value, "a string");
    return std::optional<std::string>(value.get<std::string>());
}

Result<std::vector<std::string>> strings_arg(const Invoke& call, std::string_view command, std::string_view key) {
    auto value = json_arg(call, command, key);
    if (!value) return value.error();
    if (!value->is_array()) return invalid_type(command, key, *value, "a sequence");
    std::vector<std::string> strings;
    for (const auto& item : *value) {
        if (!item.is_string()) return invalid_type(command, key, item, "a string");
        strings.push_back(item.get<std::string>());
    }
    return strings;
}

Result<BaseDirectory> directory_arg(const Invoke& call, std::string_view command) {
    auto value = json_arg(call, command, "directory");
    if (!value) return value.error();
    if (!value->is_number_integer()) return invalid_type(command, "directory", *value, "a base directory number");
    // Numbers too large for a long long are as unknown as any other number out of range.
    const bool representable = !value->is_number_unsigned() || value->get<std::uint64_t>() < 1000;
    if (auto directory = representable ? base_directory_from_number(value->get<long long>()) : std::nullopt) {
        return *directory;
    }
    return make_error(invalid_args_message(command, "directory",
                                           "unknown base directory " + value->dump() + ", expected 1 to 23"));
}

template <typename T>
Result<json> to_json(Result<T> result) {
    if (!result) return result.error();
    return json(std::move(result).value());
}

// Commands taking {path}: one lexical operation on the path.
template <auto operation>
Result<json> on_path(const Invoke& call, std::string_view command, const PluginHost*) {
    auto path = string_arg(call, command, "path");
    if (!path) return path.error();
    if constexpr (std::is_same_v<decltype(operation(*path)), Result<std::string>>) {
        return to_json(operation(*path));
    } else {
        return json(operation(*path));
    }
}

Result<json> basename_command(const Invoke& call, std::string_view command, const PluginHost*) {
    auto path = string_arg(call, command, "path");
    if (!path) return path.error();
    auto suffix = optional_string_arg(call, command, "ext");
    if (!suffix) return suffix.error();
    return to_json(path::basename(*path, *suffix));
}

Result<json> join_command(const Invoke& call, std::string_view command, const PluginHost*) {
    auto paths = strings_arg(call, command, "paths");
    if (!paths) return paths.error();
    return json(path::join(*paths));
}

Result<json> resolve_command(const Invoke& call, std::string_view command, const PluginHost*) {
    auto paths = strings_arg(call, command, "paths");
    if (!paths) return paths.error();
    std::error_code failure;
    const auto working_directory = std::filesystem::current_path(failure);
    if (failure) return make_error("the working directory is unknown: " + failure.message());
    return json(path::resolve(working_directory.string(), *paths));
}

Result<json> resolve_directory_command(const Invoke& call, std::string_view command, const PluginHost* host) {
    auto directory = directory_arg(call, command);
    if (!directory) return directory.error();
    auto relative = optional_string_arg(call, command, "path");
    if (!relative) return relative.error();
    if (host == nullptr) return make_error("the path commands are not set up");
    auto base = host->base_directory(*directory);
    if (!base) return base.error();
    return json(path::join({base->string(), relative->value_or("")}));
}

std::string normalize_path(const std::string& path) { return path::normalize(path); }
bool absolute_path(const std::string& path) { return path::is_absolute(path); }
std::string directory_name(const std::string& path) { return path::dirname(path); }
Result<std::string> extension_name(const std::string& path) { return path::extname(path); }

using Command = Result<json> (*)(const Invoke&, std::string_view, const PluginHost*);

constexpr std::array<std::pair<std::string_view, Command>, 8> kCommands{{
    {"basename", &basename_command},
    {"dirname", &on_path<directory_name>},
    {"extname", &on_path<extension_name>},
    {"is_absolute", &on_path<absolute_path>},
    {"join", &join_command},
    {"normalize", &on_path<normalize_path>},
    {"resolve", &resolve_command},
    {"resolve_directory", &resolve_directory_command},
}};

class PathCommands final : public Plugin {
public:
    [[nodiscard]] std::string_view name() const override { return "path"; }

    Result<void> setup(PluginHost& host, const json*) override {
        host_ = &host;
        return {};
    }

    // Every command is answered at once, on the calling thread.
    bool handle(std::string_view command, Invoke call) override {
        for (const auto& [name, run] : kCommands) {
            if (name == command) {
                call.reply.answer(run(call, command, host_));
                return true;
            }
        }
        return false;
    }

private:
    const PluginHost* host_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> path_commands() { return std::make_unique<PathCommands>(); }

}  // namespace webshell::plugins
