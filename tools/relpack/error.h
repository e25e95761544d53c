// The one error type of relpack: a message for the user and the exit code it ends with.
#pragma once
#include <stdexcept>
#include <string>

namespace relpack {

// Exit codes, as listed in docs/relpack.md.
enum ExitCode : int {
    EXIT_OK = 0,
    EXIT_REFUSED = 1,   // the input (source, name, picture, release data) is not acceptable
    EXIT_USAGE = 2,     // the command line is wrong
    EXIT_DAMAGED = 3,   // the file is not a sound package (verify, list, extract, preview)
    EXIT_IO = 4,        // a file could not be read or written
};

struct Failure : std::runtime_error {
    int code;
    Failure(int exitCode, const std::string& message)
        : std::runtime_error(message), code(exitCode) {}
};

[[noreturn]] inline void Refuse(const std::string& message) { throw Failure(EXIT_REFUSED, message); }
[[noreturn]] inline void Damaged(const std::string& message) { throw Failure(EXIT_DAMAGED, message); }
[[noreturn]] inline void IoFailure(const std::string& message) { throw Failure(EXIT_IO, message); }

}  // namespace relpack
