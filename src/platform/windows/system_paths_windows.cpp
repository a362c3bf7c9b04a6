/*
 * Builds the path of Windows PowerShell under the system directory, or returns an empty string
 * when that directory cannot be read or does not fit in MAX_PATH.
 */
#include "platform/system_paths.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

std::wstring windowsPowerShellPath() {
    wchar_t buffer[MAX_PATH];
    const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return {};
    return std::wstring(buffer, n) + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
}
