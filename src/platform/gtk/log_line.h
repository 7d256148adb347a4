#pragma once
// The desktop shell's lines on stderr: its log, its trace and the test
// control's answers, written from the event loop, the command thread and
// whatever thread a command ends on.
//
// Each goes out whole under the stream's own lock. glibc writes a long
// formatted line to the unbuffered stderr in pieces of a few kilobytes and
// holds the lock only for the last one, so without it a trace line of the
// event loop could land inside a command's answer of tens of megabytes (a
// whole snapshot of years of history), and whoever reads the log would read
// both cut. Every writer here takes the lock for its whole line.

#include <cstdarg>
#include <cstdio>
#include <string_view>

namespace vemora::gtk {

// Holds stderr's lock; lines written meanwhile by this thread go out whole,
// those of other threads wait.
class StderrHeld {
 public:
  StderrHeld() { flockfile(stderr); }
  ~StderrHeld() { funlockfile(stderr); }
  StderrHeld(const StderrHeld&) = delete;
  StderrHeld& operator=(const StderrHeld&) = delete;
};

// One line of the log, formatted as by printf; the format ends with its
// own "\n" (or, under a StderrHeld, the start of a line the caller ends).
[[gnu::format(printf, 1, 2)]] inline void log_line(const char* format, ...) {
  StderrHeld held;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

// Text of any size, as it is, under the lock taken by the caller.
inline void write_held(const StderrHeld&, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace vemora::gtk
