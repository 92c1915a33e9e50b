/*
 * Keeps plugins in order of addition, one for each name, and lets Builder gather them with a
 * command handler and run options through calls that can be chained. The list owns its plugins:
 * find only lends a pointer, while release hands over ownership.
 */
#include <algorithm>

#include "webshell/builder.hpp"

namespace webshell {

void PluginList::add(std::unique_ptr<Plugin> plugin) {
    // Must precede the push_back, which leaves `plugin` null. A replaced plugin is destroyed and
    // the new one goes last.
    std::erase_if(plugins_, [&](const auto& existing) { return existing->name() == plugin->name(); });
    plugins_.push_back(std::move(plugin));
}

Plugin* PluginList::find(std::string_view name) const {
    const auto found = std::ranges::find_if(plugins_, [&](const auto& plugin) { return plugin->name() == name; });
    return found == plugins_.end() ? nullptr : found->get();
}

std::unique_ptr<Plugin> PluginList::release(std::string_view name) {
    const auto found = std::ranges::find_if(plugins_, [&](const auto& plugin) { return plugin->name() == name; });
    if (found == plugins_.end()) return nullptr;
    // Leaves a null entry, which the other methods would dereference, so it is erased at once.
    auto plugin = std::move(*found);
    plugins_.erase(found);
    return plugin;
}

std::vector<std::string> PluginList::names() const {
    std::vector<std::string> names;
    for (const auto& plugin : plugins_) names.emplace_back(plugin->name());
    return names;
}

Builder::Builder() : handler_([](Invoke) { return false; }) {}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    plugins_.add(std::move(plugin));
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
    handler_ = std::move(handler);
    return *this;
}

Builder& Builder::options(RunOptions options) {
    options_ = options;
    return *this;
}

}  // namespace webshell
