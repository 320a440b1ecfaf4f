#include "guibase/HelpContext.h"

namespace bv {
namespace {

int g_helpContext = 0;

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

} // namespace bv
