#pragma once

#include <functional>

namespace webshell {

// Runs `task` on the main thread inside the event loop: at once when called there, otherwise
// at the loop's next turn. Callable from any thread.
void invoke_on_main(std::function<void()> task);

}  // namespace webshell
