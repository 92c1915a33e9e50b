// The file-system plugin's commands. Every path is checked against the plugin's scope in its
// canonical form (fs/scoped_path.hpp) before anything is read or written. The operations run
// one at a time, in the order the page called them, on a task thread; a watch is then made on
// the main thread, where the desktop's monitors live.
#include "fs/fs_plugin.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <utility>

#include "fs/file_ops.hpp"
#include "fs/file_resources.hpp"
#include "fs/scoped_path.hpp"
#include "fs/serial_tasks.hpp"

namespace webshell::plugins {
namespace {

using nlohmann::json;

// {baseDir?}
struct PathOptions {
    std::optional<BaseDirectory> base_dir;
};

// {baseDir?, recursive?, mode?}
struct FolderOptions {
    std::optional<BaseDirectory> base_dir;
    std::optional<bool> recursive;
    std::optional<std::uint32_t> mode;
};

// {baseDir?, read?, write?, append?, truncate?, create?, createNew?, mode?}
struct FileOptions {
    std::optional<BaseDirectory> base_dir;
    std::optional<bool> read;
    std::optional<bool> write;
    std::optional<bool> append;
    std::optional<bool> truncate;
    std::optional<bool> create;
    std::optional<bool> create_new;
    std::optional<std::uint32_t> mode;

    [[nodiscard]] files::OpenOptions open_options() const {
        return {read, write, append, truncate, create, create_new, mode};
    }
};

// {fromPathBaseDir?, toPathBaseDir?}
struct CopyOptions {
    std::optional<BaseDirectory> from;
    std::optional<BaseDirectory> to;
};

// {oldPathBaseDir?, newPathBaseDir?}
struct RenameOptions {
    std::optional<BaseDirectory> from;
    std::optional<BaseDirectory> to;
};

// Where seek counts from: 0 the start, 1 the current position, 2 the end.
struct SeekFrom {
    int whence = SEEK_SET;
};

constexpr std::string_view kOptions = "an options object";

}  // namespace
}  // namespace webshell::plugins

namespace webshell {

template <>
struct ArgReader<plugins::PathOptions> {
    static Result<plugins::PathOptions> read(const nlohmann::json& value) {
        using plugins::PathOptions;
        return read_object<PathOptions>(value, plugins::kOptions, field("baseDir", &PathOptions::base_dir));
    }
};

template <>
struct ArgReader<plugins::FolderOptions> {
    static Result<plugins::FolderOptions> read(const nlohmann::json& value) {
        using plugins::FolderOptions;
        return read_object<FolderOptions>(value, plugins::kOptions, field("baseDir", &FolderOptions::base_dir),
                                          field("recursive", &FolderOptions::recursive),
                                          field("mode", &FolderOptions::mode));
    }
};

template <>
struct ArgReader<plugins::FileOptions> {
    static Result<plugins::FileOptions> read(const nlohmann::json& value) {
        using plugins::FileOptions;
        return read_object<FileOptions>(
            value, plugins::kOptions, field("baseDir", &FileOptions::base_dir), field("read", &FileOptions::read),
            field("write", &FileOptions::write), field("append", &FileOptions::append),
            field("truncate", &FileOptions::truncate), field("create", &FileOptions::create),
            field("createNew", &FileOptions::create_new), field("mode", &FileOptions::mode));
    }
};

template <>
struct ArgReader<plugins::CopyOptions> {
    static Result<plugins::CopyOptions> read(const nlohmann::json& value) {
        using plugins::CopyOptions;
        return read_object<CopyOptions>(value, plugins::kOptions, field("fromPathBaseDir", &CopyOptions::from),
                                        field("toPathBaseDir", &CopyOptions::to));
    }
};

template <>
struct ArgReader<plugins::RenameOptions> {
    static Result<plugins::RenameOptions> read(const nlohmann::json& value) {
        using plugins::RenameOptions;
        return read_object<RenameOptions>(value, plugins::kOptions, field("oldPathBaseDir", &RenameOptions::from),
                                          field("newPathBaseDir", &RenameOptions::to));
    }
};

template <>
struct ArgReader<plugins::SeekFrom> {
    static Result<plugins::SeekFrom> read(const nlohmann::json& value) {
        constexpr std::string_view kExpected = "0 (start), 1 (current) or 2 (end)";
        auto number = ArgReader<std::uint8_t>::read(value);
        if (!number) return value.is_number_integer() ? value_error(value, kExpected) : type_error(value, kExpected);
        switch (*number) {
            case 0: return plugins::SeekFrom{SEEK_SET};
            case 1: return plugins::SeekFrom{SEEK_CUR};
            case 2: return plugins::SeekFrom{SEEK_END};
            default: return value_error(value, kExpected);
        }
    }
};

}  // namespace webshell

namespace webshell::plugins {
namespace {

using files::CheckedPath;
using files::LastStep;

void answer(const Reply& reply, Result<json> result) { reply.answer(std::move(result)); }

void answer(const Reply& reply, Result<Bytes> result) {
    if (result) {
        reply.resolve_bytes(std::move(result).value());
    } else {
        reply.reject(result.error().message);
    }
}

// The options argument, or its defaults when the page passed none.
template <typename Options>
Result<Options> options_of(const Invoke& call) {
    auto options = arg<std::optional<Options>>(call, "options");
    if (!options) return options.error();
    return options->value_or(Options{});
}

Result<json> null_on_success(Result<void> done) {
    if (!done) return done.error();
    return json(nullptr);
}

using Watches = std::vector<std::unique_ptr<ChangeMonitor::Watch>>;

// A watch: the desktop's monitors of one or more paths, reporting to a channel while active.
// It may be let go of on any thread (a command may hold it for a moment); it goes quiet at
// once and its monitors are released on the main thread, where they live.
class Watcher final : public Resource {
public:
    static constexpr std::string_view kKind = "watcher";

    explicit Watcher(PluginHost& host) : host_(host) {}
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;
    ~Watcher() override {
        active_->store(false);
        host_.run_on_main([watches = std::make_shared<Watches>(std::move(watches_))] { watches->clear(); });
    }
    [[nodiscard]] std::string_view kind() const override { return kKind; }

    void add(std::unique_ptr<ChangeMonitor::Watch> watch) { watches_.push_back(std::move(watch)); }
    // Whether the watch still reports; listeners ask before they send.
    [[nodiscard]] std::shared_ptr<const std::atomic<bool>> active() const { return active_; }

private:
    PluginHost& host_;
    std::shared_ptr<std::atomic<bool>> active_ = std::make_shared<std::atomic<bool>>(true);
    Watches watches_;
};

// What a watch call asks for, checked.
struct WatchRequest {
    Channel channel;
    std::vector<std::string> paths;  // canonical, existing, in scope
};

class FileSystem final : public CommandPlugin<FileSystem> {
public:
    static std::span<const Command<FileSystem>> command_table() {
        static constexpr Command<FileSystem> table[] = {
            {"copy_file", &FileSystem::queued<&FileSystem::copy_file>},
            {"create", &FileSystem::queued<&FileSystem::create>},
            {"exists", &FileSystem::queued<&FileSystem::exists>},
            {"fstat", &FileSystem::queued<&FileSystem::fstat>},
            {"ftruncate", &FileSystem::queued<&FileSystem::ftruncate>},
            {"lstat", &FileSystem::queued<&FileSystem::on_path<LastStep::Keep, files::stat_path>>},
            {"mkdir", &FileSystem::queued<&FileSystem::mkdir>},
            {"open", &FileSystem::queued<&FileSystem::open>},
            {"read", &FileSystem::queued<&FileSystem::read>},
            {"read_dir", &FileSystem::queued<&FileSystem::read_dir>},
            {"read_file", &FileSystem::queued<&FileSystem::on_path<LastStep::Follow, files::read_file>>},
            {"read_text_file", &FileSystem::queued<&FileSystem::read_text_file>},
            {"read_text_file_lines", &FileSystem::queued<&FileSystem::read_text_file_lines>},
            {"read_text_file_lines_next", &FileSystem::queued<&FileSystem::read_text_file_lines_next>},
            {"remove", &FileSystem::queued<&FileSystem::remove>},
            {"rename", &FileSystem::queued<&FileSystem::rename>},
            {"seek", &FileSystem::queued<&FileSystem::seek>},
            {"stat", &FileSystem::queued<&FileSystem::on_path<LastStep::Follow, files::stat_path>>},
            {"truncate", &FileSystem::queued<&FileSystem::truncate>},
            {"unwatch", &FileSystem::unwatch},
            {"watch", &FileSystem::watch},
            {"write", &FileSystem::queued<&FileSystem::write>},
            {"write_file", &FileSystem::queued<&FileSystem::write_file>},
            {"write_text_file", &FileSystem::queued<&FileSystem::write_text_file>},
        };
        return table;
    }

    explicit FileSystem(std::unique_ptr<ChangeMonitor> monitor) : monitor_(std::move(monitor)) {}

    [[nodiscard]] std::string_view name() const override { return "fs"; }

    // The plugin has no settings; a section for it, if any, must at least be an object.
    Result<void> setup(PluginHost& host, const json* config) override {
        if (config != nullptr && !config->is_null() && !config->is_object()) {
            return make_error("the fs settings must be an object, not " + json_kind_description(*config));
        }
        host_ = &host;
        tasks_ = std::make_shared<files::SerialTasks>(host);
        directories_ = [&host](BaseDirectory directory) { return host.base_directory(directory); };
        folders_ = files::canonical_folders(directories_);
        return {};
    }

private:
    // Runs `work` on the plugin's task thread, after the calls before it, and answers with its
    // value (JSON, or bytes for a Uint8Array).
    template <auto work>
    void queued(Invoke call) {
        if (tasks_ == nullptr) return call.reply.reject("the fs plugin is not set up");
        auto shared = std::make_shared<Invoke>(std::move(call));
        tasks_->post([this, shared] { answer(shared->reply, (this->*work)(*shared)); });
    }

    // ---- paths

    // The argument `key` as a path the page may use, its last step taken as `last`.
    Result<CheckedPath> checked(const Invoke& call, std::string_view key, std::optional<BaseDirectory> base,
                                LastStep last) const {
        auto path = arg<std::string>(call, key);
        if (!path) return path.error();
        auto requested = files::requested_path({std::move(path).value(), base}, directories_);
        if (!requested) return requested.error();
        return files::check_path(*requested, last, call.global_scope, folders_);
    }

    // {path, options?: {baseDir?}}
    Result<CheckedPath> checked_path(const Invoke& call, LastStep last) const {
        auto options = options_of<PathOptions>(call);
        if (!options) return options.error();
        return checked(call, "path", options->base_dir, last);
    }

    // Two paths, `from_key` and `to_key`, each with its base folder from the options.
    template <typename Options>
    Result<std::pair<CheckedPath, CheckedPath>> checked_pair(const Invoke& call, std::string_view from_key,
                                                             std::string_view to_key, LastStep last) const {
        auto options = options_of<Options>(call);
        if (!options) return options.error();
        auto from = checked(call, from_key, options->from, last);
        if (!from) return from.error();
        auto to = checked(call, to_key, options->to, last);
        if (!to) return to.error();
        return std::pair{std::move(from).value(), std::move(to).value()};
    }

    [[nodiscard]] std::function<bool(const std::string&)> in_scope(const Invoke& call) const {
        return [scope = call.global_scope, folders = folders_](const std::string& path) {
            return path_in_scope(scope, path, folders);
        };
    }

    // ---- resources

    template <typename T>
    Result<std::shared_ptr<T>> resource(const Invoke& call) const {
        auto id = arg<ResourceId>(call, "rid");
        if (!id) return id.error();
        return host_->resources(call.window_label).template get_as<T>(*id);
    }

    Result<json> add_resource(const Invoke& call, std::shared_ptr<Resource> added) const {
        return json(host_->resources(call.window_label).add(std::move(added)));
    }

    Result<json> open_as_resource(const Invoke& call, const CheckedPath& path, const files::OpenMode& mode) const {
        auto file = files::open_file(path, mode);
        if (!file) return file.error();
        return add_resource(call, std::make_shared<files::OpenedFile>(std::move(file).value(), path.requested, mode));
    }

    // ---- metadata

    // {path, options?: {baseDir?}} -> true when something is there (a link: when its target is)
    Result<json> exists(const Invoke& call) {
        auto path = checked_path(call, LastStep::Follow);
        if (!path) return path.error();
        auto found = files::path_exists(*path);
        if (!found) return found.error();
        return json(*found);
    }

    // Commands taking {path, options?: {baseDir?}} that are one operation on the checked path:
    //   stat      -> the file info of what a link leads to
    //   lstat     -> the file info of a link itself
    //   read_file -> the file's bytes (a Uint8Array)
    template <LastStep last, auto operation>
    auto on_path(const Invoke& call) -> decltype(operation(std::declval<const CheckedPath&>())) {
        auto path = checked_path(call, last);
        if (!path) return path.error();
        return operation(*path);
    }

    // {rid} -> the file info of an open file
    Result<json> fstat(const Invoke& call) {
        auto file = resource<files::OpenedFile>(call);
        if (!file) return file.error();
        struct stat status {};
        if (::fstat((*file)->file.get(), &status) != 0) {
            return make_error("cannot stat `" + (*file)->path + "`: " + files::system_error_text(errno));
        }
        return files::file_info(status);
    }

    // {path, options?: {baseDir?, recursive?}} -> [{name, isFile, isDirectory, isSymlink}]
    Result<json> read_dir(const Invoke& call) {
        auto options = options_of<FolderOptions>(call);
        if (!options) return options.error();
        if (options->recursive.value_or(false)) {
            return make_error("read_dir lists one folder: list each sub-folder with a call of its own");
        }
        auto path = checked(call, "path", options->base_dir, LastStep::Follow);
        if (!path) return path.error();
        return files::list_folder(*path);
    }

    // ---- whole files

    // {path, options?: {baseDir?}} -> the file's text; it must be UTF-8
    Result<json> read_text_file(const Invoke& call) {
        auto path = checked_path(call, LastStep::Follow);
        if (!path) return path.error();
        auto bytes = files::read_file(*path);
        if (!bytes) return bytes.error();
        if (!files::is_utf8_text(*bytes)) {
            return make_error("cannot read `" + path->requested + "` as text: it is not UTF-8 (read_file gives its bytes)");
        }
        return json(std::string(bytes->begin(), bytes->end()));
    }

    // {path, data: bytes | string, options?: {baseDir?, append?, create?, createNew?, mode?}}
    Result<json> write_whole(const Invoke& call, std::span<const std::uint8_t> data) {
        auto options = options_of<FileOptions>(call);
        if (!options) return options.error();
        auto mode = files::write_mode(options->open_options());
        if (!mode) return mode.error();
        auto path = checked(call, "path", options->base_dir, LastStep::Follow);
        if (!path) return path.error();
        auto file = files::open_file(*path, *mode);
        if (!file) return file.error();
        return null_on_success(files::write_all(file->get(), data, path->requested));
    }

    // {path, data: bytes, options?} -> null. Replaces the file (or appends to it), creating it
    // unless `create` is false.
    Result<json> write_file(const Invoke& call) {
        auto data = bytes_arg(call, "data");
        if (!data) return data.error();
        return write_whole(call, *data);
    }

    // {path, data: string, options?} -> null; as write_file, with the text's UTF-8 bytes.
    Result<json> write_text_file(const Invoke& call) {
        auto text = arg<std::string_view>(call, "data");
        if (!text) return text.error();
        return write_whole(call, std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
    }

    // {path, len?: 0, options?: {baseDir?}} -> null
    Result<json> truncate(const Invoke& call) {
        auto length = arg<std::optional<std::uint64_t>>(call, "len");
        if (!length) return length.error();
        auto path = checked_path(call, LastStep::Follow);
        if (!path) return path.error();
        return null_on_success(files::truncate_file(*path, length->value_or(0)));
    }

    // ---- folders and names

    // {path, options?: {baseDir?, recursive?, mode?: 0o777}} -> null
    Result<json> mkdir(const Invoke& call) {
        auto options = options_of<FolderOptions>(call);
        if (!options) return options.error();
        const std::uint32_t mode = options->mode.value_or(0777);
        if (mode > 07777) return make_error("`mode` " + std::to_string(mode) + " is more than 0o7777");
        auto path = checked(call, "path", options->base_dir, LastStep::Follow);
        if (!path) return path.error();
        return null_on_success(
            files::make_folder(*path, static_cast<mode_t>(mode), options->recursive.value_or(false), in_scope(call)));
    }

    // {path, options?: {baseDir?, recursive?}} -> null. A link is removed, not what it leads to.
    Result<json> remove(const Invoke& call) {
        auto options = options_of<FolderOptions>(call);
        if (!options) return options.error();
        auto path = checked(call, "path", options->base_dir, LastStep::Keep);
        if (!path) return path.error();
        return null_on_success(files::remove_path(*path, options->recursive.value_or(false)));
    }

    // {oldPath, newPath, options?: {oldPathBaseDir?, newPathBaseDir?}} -> null
    Result<json> rename(const Invoke& call) {
        auto paths = checked_pair<RenameOptions>(call, "oldPath", "newPath", LastStep::Keep);
        if (!paths) return paths.error();
        return null_on_success(files::rename_path(paths->first, paths->second));
    }

    // {fromPath, toPath, options?: {fromPathBaseDir?, toPathBaseDir?}} -> null
    Result<json> copy_file(const Invoke& call) {
        auto paths = checked_pair<CopyOptions>(call, "fromPath", "toPath", LastStep::Follow);
        if (!paths) return paths.error();
        return null_on_success(files::copy_file(paths->first, paths->second));
    }

    // ---- open files

    // {path, options?: {baseDir?, read?, write?, append?, truncate?, create?, createNew?, mode?}}
    // -> the id of the open file
    Result<json> open(const Invoke& call) {
        auto options = options_of<FileOptions>(call);
        if (!options) return options.error();
        auto mode = files::open_mode(options->open_options());
        if (!mode) return mode.error();
        auto path = checked(call, "path", options->base_dir, LastStep::Follow);
        if (!path) return path.error();
        return open_as_resource(call, *path, *mode);
    }

    // {path, options?: {baseDir?}} -> the id of the file, created or emptied, open to read and write
    Result<json> create(const Invoke& call) {
        static const auto mode = files::open_mode(files::OpenOptions{.read = true,
                                                                     .write = true,
                                                                     .append = false,
                                                                     .truncate = true,
                                                                     .create = true,
                                                                     .create_new = false,
                                                                     .mode = std::nullopt});
        auto path = checked_path(call, LastStep::Follow);
        if (!path) return path.error();
        return open_as_resource(call, *path, mode.value());
    }

    // {rid, len} -> up to len bytes (at most 32 MiB) from the position; empty at the end
    Result<Bytes> read(const Invoke& call) {
        auto length = arg<std::uint64_t>(call, "len");
        if (!length) return length.error();
        auto file = resource<files::OpenedFile>(call);
        if (!file) return file.error();
        if (!(*file)->readable) return make_error("the file `" + (*file)->path + "` is not open for reading");
        const auto bounded = static_cast<std::size_t>(std::min<std::uint64_t>(*length, files::kMaxTransferBytes));
        return files::read_some((*file)->file.get(), bounded, (*file)->path);
    }

    // {rid, data: bytes} -> how many bytes were written (all of them)
    Result<json> write(const Invoke& call) {
        auto data = bytes_arg(call, "data");
        if (!data) return data.error();
        auto file = resource<files::OpenedFile>(call);
        if (!file) return file.error();
        if (!(*file)->writable) return make_error("the file `" + (*file)->path + "` is not open for writing");
        if (auto written = files::write_all((*file)->file.get(), *data, (*file)->path); !written) {
            return written.error();
        }
        return json(data->size());
    }

    // {rid, offset, whence: 0 start | 1 current | 2 end} -> the new position
    Result<json> seek(const Invoke& call) {
        auto offset = arg<std::int64_t>(call, "offset");
        if (!offset) return offset.error();
        auto from = arg<SeekFrom>(call, "whence");
        if (!from) return from.error();
        auto file = resource<files::OpenedFile>(call);
        if (!file) return file.error();
        const off_t position = ::lseek((*file)->file.get(), static_cast<off_t>(*offset), from->whence);
        if (position < 0) {
            return make_error("cannot seek in `" + (*file)->path + "`: " + files::system_error_text(errno));
        }
        return json(static_cast<std::uint64_t>(position));
    }

    // {rid, len?: 0} -> null
    Result<json> ftruncate(const Invoke& call) {
        auto length = arg<std::optional<std::uint64_t>>(call, "len");
        if (!length) return length.error();
        auto file = resource<files::OpenedFile>(call);
        if (!file) return file.error();
        return null_on_success(files::truncate_open((*file)->file.get(), length->value_or(0), (*file)->path));
    }

    // ---- lines

    // {path, options?: {baseDir?}} -> the id of a line reader
    Result<json> read_text_file_lines(const Invoke& call) {
        auto path = checked_path(call, LastStep::Follow);
        if (!path) return path.error();
        auto file = files::open_file(*path, files::kReadOnly);
        if (!file) return file.error();
        return add_resource(call, std::make_shared<files::LineReader>(std::move(file).value(), path->requested));
    }

    // {rid} -> the next line, or null after the last
    Result<json> read_text_file_lines_next(const Invoke& call) {
        auto reader = resource<files::LineReader>(call);
        if (!reader) return reader.error();
        auto line = (*reader)->next();
        if (!line) return line.error();
        return *line ? json(std::move(**line)) : json(nullptr);
    }

    // ---- watches

    // {paths, onEvent: channel, options?: {baseDir?, recursive?}} -> the id of the watch. Each
    // path must exist; a folder's watch reports its entries, not deeper ones.
    void watch(Invoke call) {
        if (tasks_ == nullptr) return call.reply.reject("the fs plugin is not set up");
        auto shared = std::make_shared<Invoke>(std::move(call));
        tasks_->post([this, shared] {
            auto request = watch_request(*shared);
            if (!request) return shared->reply.reject(request.error().message);
            host_->run_on_main([this, shared, request = std::move(request).value()] { start_watch(*shared, request); });
        });
    }

    Result<WatchRequest> watch_request(const Invoke& call) const {
        auto channel = arg<Channel>(call, "onEvent");
        if (!channel) return channel.error();
        auto options = options_of<FolderOptions>(call);
        if (!options) return options.error();
        if (options->recursive.value_or(false)) {
            return make_error("a watch is not recursive: watch each sub-folder too");
        }
        auto paths = arg<std::vector<std::string>>(call, "paths");
        if (!paths) return paths.error();
        if (paths->empty()) return make_error("nothing to watch: `paths` is empty");
        WatchRequest request{*channel, {}};
        for (auto& given : *paths) {
            auto requested = files::requested_path({std::move(given), options->base_dir}, directories_);
            if (!requested) return requested.error();
            auto path = files::check_path(*requested, LastStep::Follow, call.global_scope, folders_);
            if (!path) return path.error();
            auto found = files::path_exists(*path);
            if (!found) return found.error();
            if (!*found) return make_error("cannot watch `" + *requested + "`: No such file or directory");
            request.paths.push_back(path->full());
        }
        return request;
    }

    // On the main thread: the monitors, reporting what lies in scope to the page's channel.
    void start_watch(const Invoke& call, const WatchRequest& request) {
        if (!monitor_) return call.reply.reject("watching files is not available here");
        auto watcher = std::make_shared<Watcher>(*host_);
        const ChangeMonitor::Listener report = [host = host_, channel = request.channel.id, active = watcher->active(),
                                                allowed = in_scope(call)](const FileChange& change) {
            if (!active->load()) return;
            if (auto inside = change_within(change, allowed)) host->send_channel(channel, change_message(*inside));
        };
        for (const auto& path : request.paths) {
            auto watch = monitor_->watch(path, report);
            if (!watch) return call.reply.reject("cannot watch `" + path + "`: " + watch.error().message);
            watcher->add(std::move(watch).value());
        }
        call.reply.answer(add_resource(call, std::move(watcher)));
    }

    // {rid} -> null. Stops a watch; so does closing its resource.
    void unwatch(Invoke call) {
        auto id = arg<ResourceId>(call, "rid");
        if (!id) return call.reply.reject(id.error().message);
        if (host_ == nullptr) return call.reply.reject("the fs plugin is not set up");
        ResourceTable& table = host_->resources(call.window_label);
        if (auto watcher = table.get_as<Watcher>(*id); !watcher) return call.reply.reject(watcher.error().message);
        call.reply.answer(null_on_success(table.close(*id)));
    }

    std::unique_ptr<ChangeMonitor> monitor_;
    PluginHost* host_ = nullptr;
    std::shared_ptr<files::SerialTasks> tasks_;
    DirectoryLookup directories_;
    DirectoryLookup folders_;  // in canonical form, as checked paths are
};

}  // namespace

std::optional<FileChange> change_within(const FileChange& change, const std::function<bool(const std::string&)>& allowed) {
    FileChange inside{change.kind, {}};
    for (const auto& path : change.paths) {
        if (allowed(path)) inside.paths.push_back(path);
    }
    if (inside.paths.empty()) return std::nullopt;
    if (change.kind == FileChange::Kind::Rename && inside.paths.size() < change.paths.size()) {
        const bool source_inside = allowed(change.paths.front());
        inside.kind = source_inside ? FileChange::Kind::Remove : FileChange::Kind::Create;
    }
    return inside;
}

json change_message(const FileChange& change) {
    const auto kind = [&]() -> std::string_view {
        switch (change.kind) {
            case FileChange::Kind::Create: return "create";
            case FileChange::Kind::Modify: return "modify";
            case FileChange::Kind::Attributes: return "attributes";
            case FileChange::Kind::Remove: return "remove";
            case FileChange::Kind::Rename: return "rename";
        }
        return "modify";
    }();
    return json{{"kind", kind}, {"paths", change.paths}};
}

std::unique_ptr<Plugin> make_file_system(std::unique_ptr<ChangeMonitor> monitor) {
    return std::make_unique<FileSystem>(std::move(monitor));
}

}  // namespace webshell::plugins
