#pragma once
// The share of the processor a background thread takes. The session
// threads, the service workers, the trace route worker and the updater's
// job and check run below the threads a user waits on (the GUI thread, the
// listen thread): two nice steps above the process's own, at most 19.
// Linux gives each thread a nice value of its own, so the step is taken by
// the thread itself as it starts. No thread is raised again before it is
// stopped: a nice value below the one a thread started with needs a
// privilege a user lacks. A process started by a thread takes that
// thread's nice value for good, so a program a background thread starts
// is started through a thread that keeps the process's own.
#include <functional>

namespace bv {

// The nice value this module gives a background thread: the process's own
// plus two, at most 19.
int BackgroundNice();

// Takes the calling thread to BackgroundNice(). A failure leaves the thread
// as it was: it then only runs sooner.
void LowerThreadPriority();

// Starts the thread that runs work at the process's own nice value; called
// once by a thread at that value (the program's main thread) before any
// background thread needs it. Later calls do nothing.
void StartProcessPriorityRunner();

// Runs `work` on that thread and returns when it is done; before the thread
// was started, on the calling thread.
void RunAtProcessPriority(const std::function<void()>& work);

} // namespace bv
