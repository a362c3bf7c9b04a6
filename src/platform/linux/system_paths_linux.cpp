/*
 * Linux has no Windows PowerShell, so the path is always empty.
 */
#include "platform/system_paths.h"

std::wstring windowsPowerShellPath() {
    return {};
}
