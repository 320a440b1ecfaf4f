#pragma once
// Opens an uploaded file with the desktop's own program for its type, as the
// account's auto-run option asks. The engine has already refused the types
// that would start a program.
#include "engine/EngineServices.h"

namespace bv {

class CXdgOpener : public IFileOpener {
public:
    // Starts `xdg-open PATH` with an argument list (no shell) and does not wait
    // for the program it opens; FALSE with the error when it cannot start.
    bool Open(const std::string& path, int* error) override;
};

} // namespace bv
