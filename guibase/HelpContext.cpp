#include "guibase/HelpContext.h"

#include <utility>

namespace bv {
namespace {

int g_helpContext = 0;
std::function<void(int)> g_helpOpener;

} // namespace

int HelpContext() {
    return g_helpContext;
}

const int* HelpContextVariable() {
    return &g_helpContext;
}

void SetHelpContext(int context) {
    g_helpContext = context;
}

void ShowHelp(int context) {
    if (g_helpOpener)
        g_helpOpener(context);
}

void SetHelpOpener(std::function<void(int context)> opener) {
    g_helpOpener = std::move(opener);
}

} // namespace bv
