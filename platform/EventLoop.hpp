// The per-thread event loop that plays the part of a thread's window-message queue.
#pragma once

namespace Orvanta::Platform {

// Handles everything that is due on the calling thread's loop without blocking.
void ProcessMessages();
// Blocks and dispatches on the calling thread's loop until a quit message arrives.
void RunMessageLoop();
// Posts the quit message to the calling thread's loop.
void PostQuitMessage(int ExitCode);
// True once the calling thread's loop has seen a quit message.
bool QuitReceived();

}  // namespace Orvanta::Platform
