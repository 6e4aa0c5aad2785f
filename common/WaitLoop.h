#pragma once

// Waiting for a worker thread or a started program while the window stays responsive: the
// one wait loop of the suite. Every program's run loop waits through it.
//
// On the application's main thread the wait runs the event loop (the window repaints, its
// buttons work, queued progress arrives) and returns as soon as what it waits for has
// ended: it sleeps in the event loop and is woken by the end itself, never by a fixed sleep
// per slice. On any other thread, or without an application, it simply blocks.
//
// Re-entrancy: while a wait runs the event loop, a handler could start a second run whose
// wait would hold the first one until it ends. So a wait asked for on a thread that is
// already waiting is refused at once (Refused, nothing waited for), and windows ask
// IsWaiting() to keep such handlers (a second run, closing, freeing what a worker uses)
// from acting meanwhile.
//
//   std::unique_ptr<TCopyThread> thread = ...;
//   thread->Start();
//   if (WaitForThread(*thread) == TWaitResult::Refused)
//       ...;  // called from a handler during another wait: not started here
//   thread->Done();  // delivers the last progress

#include <QtGlobal>

#include <functional>

class QThread;

enum class TWaitResult {
    Ended,  // what was waited for has ended
    TimedOut,  // TimeoutMs passed first
    GivenUp,  // GiveUp answered True
    Refused,  // another wait runs on this thread: nothing was waited for
};

struct TWaitOptions {
    int TimeoutMs = -1;  // negative: no limit
    // Asked every CheckIntervalMs while waiting (on the waiting thread); True ends the wait
    // with GivenUp. What was waited for goes on: stopping it is the caller's.
    std::function<bool()> GiveUp;
    int CheckIntervalMs = 100;
};

// Until Thread has finished (a thread never started counts as ended).
TWaitResult WaitForThread(QThread& Thread, const TWaitOptions& Options = {});
// Until the descriptor becomes readable (a process descriptor does when its process ends).
TWaitResult WaitForReadable(int Fd, const TWaitOptions& Options = {});
// Until Ended answers True, asked every CheckIntervalMs: only for what gives no signal of its
// end (Options.GiveUp is not asked here).
TWaitResult WaitUntil(const std::function<bool()>& Ended, const TWaitOptions& Options = {});

// True while a wait on the calling thread runs the event loop.
bool IsWaiting();
