// The file-system plugin ("fs"): files and folders within the plugin's scope, open files and
// line readers as resources of the calling window, and watches that report changes through a
// message channel. The desktop's file monitors are behind ChangeMonitor.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/plugin.hpp"
#include "webshell/plugins.hpp"

namespace webshell::plugins {

// A change in a watched place.
struct FileChange {
    enum class Kind { Create, Modify, Attributes, Remove, Rename };
    Kind kind = Kind::Modify;
    std::vector<std::string> paths;  // absolute; a rename has two, where it was and where it is
};

// The desktop's file monitors. Used on the main thread only; listeners are called there.
class ChangeMonitor {
public:
    using Listener = std::function<void(const FileChange&)>;

    // Reports changes until destroyed (on the main thread).
    class Watch {
    public:
        virtual ~Watch() = default;
    };

    virtual ~ChangeMonitor() = default;
    // Reports changes of the file at `path`, or of the folder at `path` and its entries.
    virtual Result<std::unique_ptr<Watch>> watch(const std::string& path, Listener listener) = 0;
};

// The plugin over a desktop's monitors; without one (tests that only list commands) the
// watch command answers an error.
std::unique_ptr<Plugin> make_file_system(std::unique_ptr<ChangeMonitor> monitor);

// The part of a change inside the scope (`allowed` tells for each path), or nothing when none
// of it is. A rename with one side outside becomes the removal or the creation of the other.
std::optional<FileChange> change_within(const FileChange& change, const std::function<bool(const std::string&)>& allowed);

// A change as the page receives it on its channel: {"kind": "create" | "modify" | "attributes"
// | "remove" | "rename", "paths": [...]}.
nlohmann::json change_message(const FileChange& change);

}  // namespace webshell::plugins
