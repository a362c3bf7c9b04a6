#include "../system_paths.h"

std::wstring windowsPowerShellPath() {
    return {};
}
