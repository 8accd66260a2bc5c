#pragma once

namespace process {

/// Makes running out of memory an ordinary failure of the process: an allocation failure that
/// no code handles (a std::bad_alloc that reaches std::terminate, in any thread) writes the one
/// log line "Unable to allocate memory: out of memory" and ends the process with status 1, with
/// no core dump. Code that catches std::bad_alloc itself keeps doing so. Any other reason to
/// terminate goes on to the handler that was installed before.
void reportOutOfMemory();

/// `reportOutOfMemory` for a tool whose messages are not log lines: the report is `line` as it
/// stands with a line feed after it (`line` is a fixed text that outlives the process), and the
/// status is `status`.
void reportOutOfMemory(const char* line, int status);

}  // namespace process
