// The probe for a session bus in the runtime folder, against real Unix sockets.
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "gtk/web_process_settings_gtk.hpp"

namespace {

namespace fs = std::filesystem;

class RuntimeFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/webshell-runtime-XXXXXX";
        ASSERT_NE(g_mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        if (listener_ != nullptr) g_object_unref(listener_);
        fs::remove_all(folder_);
    }

    // A socket at "<folder>/bus" that accepts connections (the kernel completes them), or one
    // that was bound and closed again, leaving the file behind.
    void bind_bus(bool keep_listening) {
        GSocket* socket = g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr);
        ASSERT_NE(socket, nullptr);
        GSocketAddress* address = g_unix_socket_address_new((folder_ / "bus").c_str());
        const bool bound = g_socket_bind(socket, address, TRUE, nullptr) && g_socket_listen(socket, nullptr);
        g_object_unref(address);
        ASSERT_TRUE(bound);
        if (keep_listening) {
            listener_ = socket;
        } else {
            g_socket_close(socket, nullptr);
            g_object_unref(socket);
        }
    }

    fs::path folder_;
    GSocket* listener_ = nullptr;
};

TEST_F(RuntimeFolder, ABusIsFoundOnlyWhereSomethingListens) {
    EXPECT_FALSE(webshell::session_bus_listening(folder_)) << "empty folder";
    EXPECT_FALSE(webshell::session_bus_listening(folder_ / "missing")) << "no such folder";
    std::ofstream(folder_ / "bus") << "not a socket";
    EXPECT_FALSE(webshell::session_bus_listening(folder_)) << "a plain file named bus";
    fs::remove(folder_ / "bus");
    bind_bus(false);
    EXPECT_FALSE(webshell::session_bus_listening(folder_)) << "a socket file nobody listens on";
    fs::remove(folder_ / "bus");
    bind_bus(true);
    EXPECT_TRUE(webshell::session_bus_listening(folder_)) << "a listening socket";
}

}  // namespace
