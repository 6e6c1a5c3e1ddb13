#pragma once

#include <csignal>
#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::tools {

// Writes the whole text to fd, going on after a partial write or an interruption. False
// (errno set) when a write fails.
bool writeAll(int fd, std::string_view text);

// "PROGRAM: MESSAGE" on standard error, then the program ends with status at once.
[[noreturn]] void fail(const char *program, int status, const std::string &message);
// Ends the program for a command line that asks for help (the usage on standard output,
// status 0) or that is bad (its message and where to find help, status 2); returns for
// any other.
void settleCommandLine(const char *program, const char *usage, bool help, const std::string &error);

// What a stop signal's handler and writeSample agree on: while a sample is being written
// the handler only asks for the stop, which comes once the sample is whole.
struct StopRequest {
    volatile std::sig_atomic_t writing = 0;
    volatile std::sig_atomic_t stop = 0;
};

// One write per sample, so that the reader gets it whole; only a partial write loops. A
// reader that went away (EPIPE) ends the program with status 0, as the normal end of a
// pipe; any other failure with status 1 and a message.
void writeSample(const char *program, std::string_view text, StopRequest *stopRequest = nullptr);

} // namespace corvane::tools
