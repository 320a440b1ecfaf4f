#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace bv {

namespace {

// Steps above the process's nice value; the top of the scale is 19.
constexpr int kBackgroundSteps = 2;
constexpr int kLowestNice = 19;

} // namespace

int BackgroundNice() {
    // The process's own value is its main thread's, whose id is the
    // process's; PRIO_PROCESS with 0 would name the calling thread.
    errno = 0;
    int own = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    if (errno != 0)
        own = 0;
    return std::min(own + kBackgroundSteps, kLowestNice);
}

void LowerThreadPriority() {
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), BackgroundNice());
}

} // namespace bv
