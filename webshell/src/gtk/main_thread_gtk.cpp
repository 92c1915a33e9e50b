/*
 * Hands a heap copy of the task to GLib's default main context, which runs it once and then
 * deletes it through the destroy callback.
 */
#include <glib.h>

#include "gtk/main_thread.hpp"

namespace webshell {

void invoke_on_main(std::function<void()> task) {
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace webshell
