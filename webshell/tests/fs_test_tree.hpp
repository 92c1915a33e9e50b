// A temporary folder tree standing in for the resource and video folders of the file-system
// plugin, with a folder outside both and symbolic links that lead in and out:
//
//   res/app             the "executable": res is the resource folder
//   res/a.txt           "alpha\n"
//   res/sub/b.txt       "beta"
//   res/link-in       -> res/sub
//   res/link-out      -> outside
//   res/link-secret   -> outside/secret.txt
//   res/dangling      -> res/missing
//   reslink           -> res          (the resource folder reached through a link)
//   videos/clip.mp4     "clip"        videos is the user's video folder
//   videos/sub/deep.mp4 "deep"
//   outside/secret.txt  "secret"
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "fake_plugin_host.hpp"
#include "webshell/acl.hpp"

namespace webshell::testing {

class FsTestTree {
public:
    FsTestTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fs-test-XXXXXX").string();
        root_ = std::filesystem::canonical(::mkdtemp(pattern.data()));
        for (const char* folder : {"res/sub", "videos/sub", "outside"}) std::filesystem::create_directories(root_ / folder);
        write("res/app", "");
        write("res/a.txt", "alpha\n");
        write("res/sub/b.txt", "beta");
        write("videos/clip.mp4", "clip");
        write("videos/sub/deep.mp4", "deep");
        write("outside/secret.txt", "secret");
        link("res/link-in", "res/sub");
        link("res/link-out", "outside");
        link("res/link-secret", "outside/secret.txt");
        link("res/dangling", "res/missing");
        link("reslink", "res");
    }
    FsTestTree(const FsTestTree&) = delete;
    FsTestTree& operator=(const FsTestTree&) = delete;
    ~FsTestTree() { std::filesystem::remove_all(root_); }

    // The absolute path of `relative` in the tree.
    [[nodiscard]] std::string path(const std::string& relative = "") const {
        return relative.empty() ? root_.string() : (root_ / relative).string();
    }

    void write(const std::string& relative, const std::string& content) const {
        std::ofstream(root_ / relative, std::ios::binary) << content;
    }

    [[nodiscard]] std::string read(const std::string& relative) const {
        std::ifstream in(root_ / relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    void link(const std::string& relative, const std::string& target) const {
        std::filesystem::create_symlink(root_ / target, root_ / relative);
    }

    // Every entry below `relative` with its content (files) or "<folder>"/"-> target": what a
    // test compares before and after to see that nothing there was touched.
    [[nodiscard]] std::map<std::string, std::string> snapshot(const std::string& relative) const {
        std::map<std::string, std::string> entries;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_ / relative)) {
            const auto name = entry.path().lexically_relative(root_).string();
            if (entry.is_symlink()) {
                entries[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
            } else if (entry.is_directory()) {
                entries[name] = "<folder>";
            } else {
                entries[name] = read(name);
            }
        }
        return entries;
    }

    // The host's folders: res as the resource folder, videos as the user's video folder.
    void configure(FakePluginHost& host, const std::string& executable = "res/app") const {
        host.environment.executable = root_ / executable;
        host.environment.user_dirs["VIDEOS"] = path("videos");
    }

private:
    std::filesystem::path root_;
};

// The plugin's global scope as the program's capability gives it.
inline acl::Scope default_fs_scope() {
    using nlohmann::json;
    return acl::Scope{{json{{"path", "$RESOURCE"}}, json{{"path", "$RESOURCE/**"}}, json{{"path", "$VIDEO"}},
                       json{{"path", "$VIDEO/*"}}},
                      {}};
}

}  // namespace webshell::testing
