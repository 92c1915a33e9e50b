// The built-in "webview" command group: the shell's web views, where they sit, and the
// inspector for windows whose configuration enables developer tools.
//
// Commands that concern one web view act on the calling one, or on the one named by their
// optional `label` argument.
#include <algorithm>
#include <utility>

#include "webview/webview_desktop.hpp"
#include "webshell/plugins.hpp"
#include "window/window_state.hpp"

namespace webshell::plugins {
namespace {

using nlohmann::json;

class WebviewCommands final : public CommandPlugin<WebviewCommands> {
public:
    static std::span<const Command<WebviewCommands>> command_table() {
        static constexpr Command<WebviewCommands> table[] = {
            {"get_all_webviews", &WebviewCommands::get_all_webviews},
            {"internal_toggle_devtools", &WebviewCommands::internal_toggle_devtools},
            {"webview_position", &WebviewCommands::webview_position},
            {"webview_size", &WebviewCommands::webview_size},
        };
        return table;
    }

    explicit WebviewCommands(std::shared_ptr<WebviewDesktop> desktop) : desktop_(std::move(desktop)) {}

    [[nodiscard]] std::string_view name() const override { return "webview"; }

    Result<void> setup(PluginHost& host, const json*) override {
        host_ = &host;
        return {};
    }

private:
    Result<WebviewDesktop*> desktop() const {
        if (desktop_ == nullptr) return make_error("the web view commands have no desktop to read in this shell");
        return desktop_.get();
    }

    Result<WebviewReading> target(const Invoke& call) const {
        auto desktop = this->desktop();
        if (!desktop) return desktop.error();
        auto label = target_label(call, call.webview_label);
        if (!label) return label.error();
        auto webviews = (*desktop)->webviews();
        const auto found = std::ranges::find(webviews, *label, &WebviewReading::label);
        if (found == webviews.end()) return make_error("webview `" + *label + "` not found");
        return std::move(*found);
    }

    // [{label, windowLabel}]
    Result<json> get_all_webviews(const Invoke&) {
        auto desktop = this->desktop();
        if (!desktop) return desktop.error();
        json list = json::array();
        for (const auto& webview : (*desktop)->webviews()) {
            list.push_back({{"label", webview.label}, {"windowLabel", webview.window_label}});
        }
        return list;
    }

    // {label?}: {x, y} relative to the window's client area.
    Result<json> webview_position(const Invoke& call) {
        auto webview = target(call);
        if (!webview) return webview.error();
        return json(webview->bounds.position);
    }

    // {label?}: {width, height}
    Result<json> webview_size(const Invoke& call) {
        auto webview = target(call);
        if (!webview) return webview.error();
        return json(webview->bounds.size);
    }

    // {label?}: opens or closes the web view's inspector, when its window's configuration
    // enables developer tools (`devtools`); otherwise an error and nothing opens.
    Result<json> internal_toggle_devtools(const Invoke& call) {
        auto webview = target(call);
        if (!webview) return webview.error();
        if (!window_config(host_->context().config, webview->window_label).devtools.value_or(false)) {
            return make_error("developer tools are not enabled for webview `" + webview->label + "`: the configuration of window `" +
                              webview->window_label + "` does not turn on `devtools`");
        }
        if (auto toggled = desktop_->toggle_devtools(webview->label); !toggled) return toggled.error();
        return json(nullptr);
    }

    std::shared_ptr<WebviewDesktop> desktop_;
    PluginHost* host_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> make_webview_commands(std::shared_ptr<WebviewDesktop> desktop) {
    return std::make_unique<WebviewCommands>(std::move(desktop));
}

}  // namespace webshell::plugins
