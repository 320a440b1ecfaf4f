#pragma once
// The nice values of this process's threads, as the kernel shows them in
// /proc/self/task/<tid>/stat, for tests of the threads that run below the
// GUI and listen threads.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// What a background thread's nice value must be: the process's own (its
// main thread's) plus two, at most 19.
inline int BackgroundNiceOfThisProcess() {
    return std::min(::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid())) + 2, 19);
}

// The nice value field of a thread's stat line; the command name before it
// is in parentheses and may hold blanks, so the fields count from the last
// ')'. -100 when the thread is gone.
inline int ThreadNiceFromProc(const std::string& tid) {
    std::ifstream in("/proc/self/task/" + tid + "/stat");
    std::string line;
    if (!std::getline(in, line) || line.rfind(')') == std::string::npos)
        return -100;
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    // State is field 3; nice is field 19.
    for (int index = 3; index <= 19 && fields >> field; ++index) {
        if (index == 19)
            return std::stoi(field);
    }
    return -100;
}

// The ids of this process's threads whose nice value is `nice`.
inline std::vector<std::string> ThreadsAtNice(int nice) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const std::string tid = entry.path().filename().string();
        if (ThreadNiceFromProc(tid) == nice)
            found.push_back(tid);
    }
    return found;
}

// Waits up to `timeout` for the threads at `nice` to number `count`, as a
// thread that starts or ends takes its time; the ids of the last look.
inline std::vector<std::string>
WaitForThreadsAtNice(int nice, std::size_t count,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::string> found = ThreadsAtNice(nice);
    while (found.size() != count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        found = ThreadsAtNice(nice);
    }
    return found;
}
