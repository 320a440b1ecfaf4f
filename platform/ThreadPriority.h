#pragma once
// The share of the processor a background thread takes. The session
// threads, the service workers, the trace route worker and the updater's
// job and check run below the threads a user waits on (the GUI thread, the
// listen thread): two nice steps above the process's own, at most 19.
// Linux gives each thread a nice value of its own, so the step is taken by
// the thread itself as it starts. No thread is raised again before it is
// stopped: a nice value below the one a thread started with needs a
// privilege a user lacks.
namespace bv {

// The nice value this module gives a background thread: the process's own
// plus two, at most 19.
int BackgroundNice();

// Takes the calling thread to BackgroundNice(). A failure leaves the thread
// as it was: it then only runs sooner.
void LowerThreadPriority();

} // namespace bv
