/*
 * Keeps the help context in one file-level variable that every function here reads or writes.
 */
#include "guibase/HelpContext.h"

#include "guibase/HelpWindow.h"

namespace bv {
namespace {

int g_helpContext = 0;

} // namespace

int HelpContext() {
    return g_helpContext;
}

// Readers of this pointer see each later SetHelpContext.
const int* HelpContextVariable() {
    return &g_helpContext;
}

void SetHelpContext(int context) {
    g_helpContext = context;
}

void ShowHelp(int context) {
    OpenHelpWindow(context);
}

} // namespace bv
