// The opener's desktop side on a private session bus: the file manager's ShowItems call, and
// the fall-back to opening the folder when no file manager answers. No application is known
// to GIO here, so nothing is ever launched.
#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

#include "../fake_plugin_host.hpp"
#include "main_loop_pump.hpp"
#include "webshell/plugins.hpp"

#include <gio/gio.h>

namespace {

using nlohmann::json;
using namespace webshell;
using webshell::testing::FakePluginHost;
using webshell::testing::make_call;
using webshell::testing::pump_until;

// Sends the opener's commands while a private session bus stands in for the user's own and checks
// what reaches the bus or comes back as an error. The suite starts the bus once, and each test
// gets its own plugin and fake host. One test puts a fake file manager on the bus, which records
// each request; the others run without one, so the opener has to fall back or fail. The fake and
// the plugin run in one process, so the main loop is turned while an answer is awaited.
constexpr std::chrono::seconds kPumpLimit{5};

constexpr const char* kFileManagerInterface = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
  </interface>
</node>)";

// A file manager on the bus that records the items it was asked to show.
class FakeFileManager {
public:
    explicit FakeFileManager(GDBusConnection* bus)
        : bus_(bus), node_(g_dbus_node_info_new_for_xml(kFileManagerInterface, nullptr)) {
        static const GDBusInterfaceVTable vtable{&FakeFileManager::on_call, nullptr, nullptr, {}};
        object_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/FileManager1", node_->interfaces[0],
                                                    &vtable, this, nullptr, nullptr);
        // The object is registered before the name is requested, so whoever sees the name on the
        // bus also finds the object behind it.
        name_ = g_bus_own_name_on_connection(bus_, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
                                             &FakeFileManager::on_acquired, nullptr, this, nullptr);
    }
    // The name goes first, so no new caller is sent here while the object is taken down. The
    // connection is only borrowed and has to outlive this object.
    ~FakeFileManager() {
        g_bus_unown_name(name_);
        g_dbus_connection_unregister_object(bus_, object_);
        g_dbus_node_info_unref(node_);
    }
    FakeFileManager(const FakeFileManager&) = delete;
    FakeFileManager& operator=(const FakeFileManager&) = delete;

    // Set from a main-loop callback, so it stays false until the loop has been turned.
    bool acquired = false;
    std::vector<std::vector<std::string>> shown;

private:
    static void on_acquired(GDBusConnection*, const gchar*, gpointer self) {
        static_cast<FakeFileManager*>(self)->acquired = true;
    }

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        GVariantIter* uris = nullptr;
        const gchar* startup_id = nullptr;
        // The iterator is newly allocated and freed below, while the strings read with & point
        // into the parameters. The URIs are copied because they are kept after the call ends.
        g_variant_get(parameters, "(as&s)", &uris, &startup_id);
        std::vector<std::string> items;
        const gchar* uri = nullptr;
        while (g_variant_iter_next(uris, "&s", &uri)) items.emplace_back(uri);
        g_variant_iter_free(uris);
        static_cast<FakeFileManager*>(self)->shown.push_back(std::move(items));
        // ShowItems returns nothing, so null stands for an empty reply. It must be sent all the
        // same, since the caller waits for an answer; it also uses up the invocation.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GDBusConnection* bus_;
    GDBusNodeInfo* node_;
    guint object_ = 0;
    guint name_ = 0;
};

class OpenerDesktop : public ::testing::Test {
protected:
    // GLib remembers these folders from its first look at them, so they are set before the suite
    // uses GIO.
    static void SetUpTestSuite() {
        // No desktop files anywhere: GIO knows no application to launch.
        setenv("XDG_DATA_HOME", "/nonexistent", 1);
        setenv("XDG_DATA_DIRS", "/nonexistent", 1);
        setenv("XDG_CONFIG_HOME", "/nonexistent", 1);
        setenv("XDG_CONFIG_DIRS", "/nonexistent", 1);
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        // Starting the bus also puts its address into the environment, so the session bus that GIO
        // connects to afterwards is this one.
        g_test_dbus_up(bus_);
    }
    static void TearDownTestSuite() {
        // Stops the daemon without waiting for the process's shared session connection to be
        // released, as g_test_dbus_down would.
        g_test_dbus_stop(bus_);
        g_object_unref(bus_);
    }

    void SetUp() override { ASSERT_TRUE(plugin->setup(host, nullptr)); }

    ReplyValue call(const std::string& command, json body, std::optional<acl::Scope> scope = std::nullopt) {
        auto recorded = make_call("plugin:opener|" + command, std::move(body), std::move(scope));
        plugin->handle(command, std::move(recorded.call));
        EXPECT_TRUE(pump_until(host, [&] { return recorded.answer->has_value(); }, kPumpLimit));
        return recorded.answer->value_or(ReplyValue{false, "no answer"});
    }

    static inline GTestDBus* bus_ = nullptr;
    FakePluginHost host;
    std::unique_ptr<Plugin> plugin = plugins::opener();
};

TEST_F(OpenerDesktop, FileManagerIsAskedToShowTheItems) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    {
        // The inner block ends the fake file manager before the connection it borrows is released.
        FakeFileManager manager(bus);
        ASSERT_TRUE(pump_until(host, [&] { return manager.acquired; }, kPumpLimit));
        const auto answer = call("reveal_item_in_dir", {{"paths", {"/tmp/a b.txt", "/tmp/c.txt"}}});
        EXPECT_TRUE(answer.ok) << answer.value;
        // One call that carries both items: the paths arrive as file URIs, with the space in `a
        // b.txt` written as %20.
        const std::vector<std::vector<std::string>> expected = {{"file:///tmp/a%20b.txt", "file:///tmp/c.txt"}};
        EXPECT_EQ(manager.shown, expected);
    }
    g_object_unref(bus);
}

TEST_F(OpenerDesktop, WithoutFileManagerTheFolderIsOpenedInstead) {
    const auto answer = call("reveal_item_in_dir", {{"path", "/tmp/a.txt"}});
    EXPECT_FALSE(answer.ok);
    const std::string message = answer.value.get<std::string>();
    // The folder is the parent of /tmp/a.txt. The check stops where the bus error's own wording
    // begins, as that text comes from outside the plugin.
    EXPECT_TRUE(message.starts_with("opening the folder `/tmp` (no file manager answered: ")) << message;
}

TEST_F(OpenerDesktop, UrlWithoutHandlerIsRejectedWithTheReason) {
    // The scope admits https URLs, so the failure below comes from the missing application and not
    // from a refusal by the scope.
    const acl::Scope scope{{json{{"url", "https://*"}}}, {}};
    const auto answer = call("open_url", {{"url", "https://example.org/"}}, scope);
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.value.get<std::string>().starts_with("opening `https://example.org/`: ")) << answer.value;
}

}  // namespace
