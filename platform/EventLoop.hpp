// The per-thread event loop that plays the part of a thread's window-message queue.
//
// Every thread that touches the loop gets its own, made on first use; a thread that never does
// pays nothing (no descriptor is opened until the loop first has to block or be woken). The
// loop holds four kinds of sources, all dispatched on the owning thread:
//   - receivers ("windows") with a procedure taking (message, wParam, lParam), reached by
//     PostMessage from any thread or by SendMessage from their own thread;
//   - timers on the monotonic clock;
//   - file descriptors watched with poll (sockets, the X11 connection);
//   - the quit message, posted by PostQuitMessage or by SIGTERM, SIGINT and SIGHUP once
//     InstallQuitSignalHandlers was called.
// Timers and watches belong to the thread that added them: change or remove them from there.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

namespace Orvanta::Platform {

using HWND = uintptr_t;  // a receiver; 0 is "no receiver" (the thread itself)
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// Message numbers; the values are those of the Windows messages the library's callers know.
constexpr unsigned WM_CLOSE = 0x0010;
constexpr unsigned WM_QUIT = 0x0012;
constexpr unsigned WM_SYSCOMMAND = 0x0112;
constexpr unsigned WM_TIMER = 0x0113;
constexpr unsigned WM_USER = 0x0400;

// A receiver's procedure.
using TWndProc = std::function<LRESULT(unsigned Msg, WPARAM WParam, LPARAM LParam)>;

// Registers a receiver on the calling thread's loop. Handles are never reused, so a message
// posted to a freed receiver is dropped rather than delivered to a newer one.
HWND AllocateHWnd(TWndProc Proc);
// Removes a receiver (from any thread); messages still queued for it are dropped. Safe from
// inside the receiver's own procedure.
void DeallocateHWnd(HWND Wnd);

// Queues a message for Wnd, to be dispatched on Wnd's thread; callable from any thread (a
// blocked loop is woken). Wnd 0 queues a thread message on the calling thread's loop; of those
// only WM_QUIT has an effect. False when Wnd is not a live receiver.
bool PostMessage(HWND Wnd, unsigned Msg, WPARAM WParam, LPARAM LParam);
// Calls Wnd's procedure at once and returns its result. Only receivers of the calling thread
// are called; for any other handle nothing happens and the result is 0.
LRESULT SendMessage(HWND Wnd, unsigned Msg, WPARAM WParam, LPARAM LParam);

// True when a message whose number is in Msgs is queued on the calling thread's loop for Wnd
// (any receiver, or the thread itself, when Wnd is 0). Nothing is dispatched or removed; a quit
// signal that arrived but was not yet handled counts as a queued WM_QUIT.
bool MessageWaiting(std::initializer_list<unsigned> Msgs, HWND Wnd = 0);

// Handles everything that is due on the calling thread's loop without blocking: ready
// descriptors, the messages that were queued when it started (a handler that posts again is
// served on the next call, so this always returns), and due timers. A WM_QUIT stops the pass and
// marks the loop as quit (QuitReceived).
void ProcessMessages();
// Blocks and dispatches on the calling thread's loop until a quit message arrives; returns at
// once when the loop has already seen one. Idle time is spent blocked in poll.
void RunMessageLoop();
// Blocks until something is due on the calling thread's loop (a queued message, a ready
// descriptor, a due timer, a quit signal) or TimeoutMs passes (-1: no limit); dispatches
// nothing. For code that waits for its own event while keeping the loop served.
void WaitMessage(int TimeoutMs = -1);
// Posts the quit message to the calling thread's loop.
void PostQuitMessage(int ExitCode);
// True once the calling thread's loop has seen a quit message.
bool QuitReceived();
// The code passed with the last quit message seen (0 for a quit signal).
int QuitExitCode();

// Makes SIGTERM, SIGINT and SIGHUP post the quit message to the calling thread's loop (call it
// from the main thread). The handler only sets a flag and writes to the loop's wake descriptor,
// which is all a signal handler may do safely.
void InstallQuitSignalHandlers();

using TimerId = uint64_t;  // 0 is "no timer"
// Calls Callback every IntervalMs milliseconds (at least 1) of the monotonic clock, counted from
// now, while the calling thread pumps its loop. Ticks missed while the loop was busy are not
// made up: one call, and the next one an interval later.
TimerId AddTimer(unsigned IntervalMs, std::function<void()> Callback);
// Changes a timer's interval and restarts its count from now. False for an unknown timer.
bool ResetTimer(TimerId Timer, unsigned IntervalMs);
// Removes a timer; safe from inside its own or another callback.
void RemoveTimer(TimerId Timer);

// Descriptor events, requested and reported.
constexpr unsigned FdRead = 0x1;    // data, a connection to accept, or the end of the stream
constexpr unsigned FdWrite = 0x2;   // room to write, or a connect that finished
constexpr unsigned FdError = 0x4;   // reported only
constexpr unsigned FdHangup = 0x8;  // reported only

using WatchId = uint64_t;  // 0 is "no watch"
using TFdCallback = std::function<void(int Fd, unsigned Events)>;
// Watches Fd for the events in Mask (FdRead, FdWrite) and calls Callback with the events that
// happened. The callback runs again on the next pass as long as the condition holds, so a
// caller that wants one notice until it has acted (no second read notice until the data was
// read) disarms the watch with SetWatchEvents(Id, 0) in its callback and re-arms it when it
// has acted. A disarmed watch is left out of poll entirely, so a hung-up descriptor does not
// spin the loop.
WatchId WatchFd(int Fd, unsigned Mask, TFdCallback Callback);
// Changes the events a watch asks for; 0 disarms it. False for an unknown watch.
bool SetWatchEvents(WatchId Watch, unsigned Mask);
unsigned WatchEvents(WatchId Watch);  // 0 for an unknown or disarmed watch
// Stops watching; safe from inside any callback. The descriptor is not closed.
void UnwatchFd(WatchId Watch);

}  // namespace Orvanta::Platform
