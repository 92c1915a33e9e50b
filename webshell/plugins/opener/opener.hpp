// The opener plugin: opens URLs and files with the desktop's default applications and shows
// files in the file manager. The desktop's part is behind Desktop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "webshell/plugin.hpp"
#include "webshell/plugins.hpp"

namespace webshell::plugins {

// The desktop's default handlers. Every member is called on the main thread and calls `done`
// exactly once, then or later from the main loop.
class Desktop {
public:
    using Done = std::function<void(Result<void>)>;

    virtual ~Desktop() = default;
    virtual void open_url(const std::string& url, Done done) = 0;
    virtual void open_path(const std::string& path, Done done) = 0;
    // Shows the items selected in the file manager, or at least opens the folder of the first.
    virtual void reveal(const std::vector<std::string>& paths, Done done) = 0;
};

std::unique_ptr<Plugin> make_opener(OpenerOptions options, std::unique_ptr<Desktop> desktop);

}  // namespace webshell::plugins
