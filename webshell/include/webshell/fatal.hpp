// Fatal errors: a report on standard error naming the thread and the place, then exit 101.
#pragma once

#include <source_location>
#include <string_view>

namespace webshell {

inline constexpr int kFatalExitCode = 101;

// Writes "thread '<name>' panicked at <file>:<line>:<column>:\n<message>" to standard error.
void write_fatal_report(std::string_view message, std::source_location where = std::source_location::current());

// Writes the report and ends the process with exit code 101 without unwinding.
[[noreturn]] void fatal(std::string_view message, std::source_location where = std::source_location::current());

}  // namespace webshell
