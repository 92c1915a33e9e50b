/*
 * Writes a last message to stderr and, in fatal, ends the process at once with kFatalExitCode;
 * _Exit runs no destructors or exit handlers and need not flush streams, hence the explicit flush
 * in the report.
 */
#include "webshell/fatal.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace webshell {

namespace {

// The process's first thread is "main"; others report the name they were started with.
std::string current_thread_name() {
    if (gettid() == getpid()) return "main";
    char name[64] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') return "<unnamed>";
    return name;
}

}  // namespace

void write_fatal_report(std::string_view message, std::source_location where) {
    // A string_view need not end in a NUL, so the message is printed with an explicit length.
    std::fprintf(stderr, "thread '%s' panicked at %s:%u:%u:\n%.*s\n", current_thread_name().c_str(),
                 where.file_name(), static_cast<unsigned>(where.line()), static_cast<unsigned>(where.column()),
                 static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
}

void fatal(std::string_view message, std::source_location where) {
    write_fatal_report(message, where);
    std::_Exit(kFatalExitCode);
}

}  // namespace webshell
