#pragma once

#include <string>

// Programs the player starts by their full path, so that a same-named program
// earlier on PATH (or in the working folder) is never picked up instead.
// Windows PowerShell in the system folder; empty where there is none.
std::wstring windowsPowerShellPath();
