/*
 * Gives every caller the same hooks table, built on first use.
 */
#include "guibase/EditorHooks.h"

namespace bv {

CEditorHooks& EditorHooks() {
    static CEditorHooks hooks;
    return hooks;
}

} // namespace bv
