// The file-system plugin. Its scope comes from the capability's global scope for "fs"; it
// offers no command yet, so every call to it is answered by the shell as not found.
#include "webshell/plugins.hpp"

namespace webshell::plugins {
namespace {

class FileSystem final : public Plugin {
public:
    [[nodiscard]] std::string_view name() const override { return "fs"; }

    // The plugin has no settings; a section for it, if any, must at least be an object.
    Result<void> setup(PluginHost&, const nlohmann::json* config) override {
        if (config != nullptr && !config->is_null() && !config->is_object()) {
            return make_error("the fs settings must be an object, not " + json_kind_description(*config));
        }
        return {};
    }

    bool handle(std::string_view, Invoke) override { return false; }
};

}  // namespace

std::unique_ptr<Plugin> fs() { return std::make_unique<FileSystem>(); }

}  // namespace webshell::plugins
