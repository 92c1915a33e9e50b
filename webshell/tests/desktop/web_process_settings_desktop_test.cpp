// The probes for a session bus in the runtime folder and for a JACK server, against real Unix
// sockets.
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "gtk/web_process_settings_gtk.hpp"

namespace {

namespace fs = std::filesystem;

// Checks that both probes say yes only when a socket accepts connections, not when a file merely
// exists. Each test walks through stages in one temporary folder: nothing there, a leftover socket
// file, then a live socket. bind_socket makes the last two, and the fixture holds at most one live
// listener, so starting another closes the one before. A test has to remove the old file before it
// binds the same path again, because binding fails on a path that exists.
class RuntimeFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because g_mkdtemp replaces the X characters in place with the name it
        // chose.
        char pattern[] = "/tmp/webshell-runtime-XXXXXX";
        ASSERT_NE(g_mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        if (listener_ != nullptr) g_object_unref(listener_);
        // Removing a path that is already gone is not an error, so a test may delete its sockets
        // itself.
        for (const auto& path : outside_) fs::remove(path);
        fs::remove_all(folder_);
    }

    // A socket at `path` that accepts connections (the kernel completes them), or one that was
    // bound and closed again, leaving the file behind. A path outside the folder is removed
    // when the test ends.
    void bind_socket(const fs::path& path, bool keep_listening) {
        // Noted before the bind, so the file is removed even if a later step here fails.
        if (path.parent_path() != folder_) outside_.push_back(path);
        GSocket* socket = g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr);
        ASSERT_NE(socket, nullptr);
        GSocketAddress* address = g_unix_socket_address_new(path.c_str());
        // Binding creates the file, but connections are accepted only after the listen call.
        const bool bound = g_socket_bind(socket, address, TRUE, nullptr) && g_socket_listen(socket, nullptr);
        g_object_unref(address);
        ASSERT_TRUE(bound) << path;
        if (keep_listening) {
            if (listener_ != nullptr) g_object_unref(listener_);
            listener_ = socket;
        } else {
            // Closing does not delete the file. A connection attempt is then refused, as with a
            // server that ended without cleaning up.
            g_socket_close(socket, nullptr);
            g_object_unref(socket);
        }
    }

    fs::path folder_;
    std::vector<fs::path> outside_;
    GSocket* listener_ = nullptr;
};

TEST_F(RuntimeFolder, ABusIsFoundOnlyWhereSomethingListens) {
    EXPECT_FALSE(webshell::session_bus_listening(folder_)) << "empty folder";
    EXPECT_FALSE(webshell::session_bus_listening(folder_ / "missing")) << "no such folder";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // probe looks.
    std::ofstream(folder_ / "bus") << "not a socket";
    EXPECT_FALSE(webshell::session_bus_listening(folder_)) << "a plain file named bus";
    fs::remove(folder_ / "bus");
    bind_socket(folder_ / "bus", false);
    EXPECT_FALSE(webshell::session_bus_listening(folder_)) << "a socket file nobody listens on";
    fs::remove(folder_ / "bus");
    bind_socket(folder_ / "bus", true);
    EXPECT_TRUE(webshell::session_bus_listening(folder_)) << "a listening socket";
}

TEST_F(RuntimeFolder, AJackServerIsFoundOnlyWhereSomethingListens) {
    // A JACK server of a name of this test's own, so that a server running on the machine
    // does not count.
    const std::string server = "webshell-test-" + folder_.filename().string();
    const webshell::EnvironmentVariables own_server{{"JACK_DEFAULT_SERVER", server}};
    // Names the same JACK server as well, so this set of variables could be satisfied by either
    // kind of server.
    const webshell::EnvironmentVariables pipewire{{"JACK_DEFAULT_SERVER", server}, {"PIPEWIRE_RUNTIME_DIR", folder_.string()}};
    const unsigned uid = getuid();
    // The name is made of server, user id and a final 0: for server `demo` and user 1000 it would
    // be /dev/shm/jack_demo_1000_0.
    const fs::path jack_socket = fs::path("/dev/shm") / ("jack_" + server + "_" + std::to_string(uid) + "_0");

    EXPECT_FALSE(webshell::jack_server_listening(own_server, uid)) << "no server";
    EXPECT_FALSE(webshell::jack_server_listening(pipewire, uid)) << "no server, a PipeWire folder";
    bind_socket(folder_ / "pipewire-0", false);
    EXPECT_FALSE(webshell::jack_server_listening(pipewire, uid)) << "a PipeWire socket file nobody listens on";
    bind_socket(jack_socket, false);
    EXPECT_FALSE(webshell::jack_server_listening(own_server, uid)) << "a JACK socket file nobody listens on";
    fs::remove(jack_socket);
    bind_socket(jack_socket, true);
    EXPECT_TRUE(webshell::jack_server_listening(own_server, uid)) << "a listening JACK server";
    // The user id is part of the socket's name, so the next id leads to a file that does not
    // exist.
    EXPECT_FALSE(webshell::jack_server_listening(own_server, uid + 1)) << "another user's server";
    fs::remove(jack_socket);
    fs::remove(folder_ / "pipewire-0");
    // Replaces the JACK listener, whose file was removed above, so a yes from here on can only
    // come from PipeWire.
    bind_socket(folder_ / "pipewire-0", true);
    EXPECT_TRUE(webshell::jack_server_listening(pipewire, uid)) << "a listening PipeWire server";
    EXPECT_FALSE(webshell::jack_server_listening(own_server, uid)) << "PipeWire in a folder not asked for";
}

}  // namespace
