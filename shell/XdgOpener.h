#pragma once
// Opens an uploaded file with the desktop's own program for its type, as the
// account's auto-run option asks, and the web addresses of the program's
// links. The engine has already refused the types that would start a program.
#include <chrono>

#include "engine/EngineServices.h"

namespace bv {

class CXdgOpener : public IFileOpener {
public:
    // How long xdg-open's verdict is waited for. Where xdg-open runs the
    // program itself it answers only when that program ends: still running
    // at the limit counts as opened.
    static constexpr std::chrono::milliseconds kAnswerLimit{5000};

    // The opener waits up to `answerLimit` for xdg-open's verdict, so a
    // desktop that has no program for the target is reported instead of
    // passing for success; without a limit it only starts xdg-open.
    explicit CXdgOpener(std::chrono::milliseconds answerLimit = kAnswerLimit)
        : m_answerLimit(answerLimit) {}

    // Starts `xdg-open PATH` with an argument list (no shell) and never waits
    // for the program it hands the target to; FALSE with the error when it
    // cannot start or, within the answer limit, says it failed. An xdg-open
    // still busy at the limit is taken as done: it runs the program itself
    // where the desktop has no broker for it.
    bool Open(const std::string& path, int* error) override;

    // xdg-open's exit status as a system error number, never 0, so that a
    // failure always has a reason to report: ENOTSUP when no program takes
    // the target's type, EIO when the program for the type failed.
    static int ErrorOfExitStatus(int status);

private:
    std::chrono::milliseconds m_answerLimit;
};

} // namespace bv
