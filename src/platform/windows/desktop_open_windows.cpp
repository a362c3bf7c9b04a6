/*
 * Opens URLs with the shell's default handler and shows a file selected in its folder. The
 * item-list functions used for revealing are looked up in shell32.dll at run time, once, and then
 * cached. If any of the three is missing, revealing does nothing.
 */
#include "platform/desktop_open.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>

namespace {
using ILCreateFromPathWFn = PIDLIST_ABSOLUTE(WINAPI*)(PCWSTR);
using SHOpenFolderAndSelectItemsFn = HRESULT(WINAPI*)(PCIDLIST_ABSOLUTE, UINT, PCUITEMID_CHILD_ARRAY, DWORD);
using ILFreeFn = void(WINAPI*)(PIDLIST_RELATIVE);

struct Shell32 {
    ILCreateFromPathWFn createFromPath = nullptr;
    SHOpenFolderAndSelectItemsFn openFolderAndSelect = nullptr;
    ILFreeFn free = nullptr;
};

// Resolved once, on first use, and kept for the whole run.
const Shell32& shell32() {
    // A function-local static, so the lookup runs once even when the first calls race; the library
    // is never freed, so the pointers stay valid for the run.
    static const Shell32 entries = [] {
        Shell32 s;
        if (HMODULE lib = LoadLibraryW(L"shell32.dll")) {
            s.createFromPath = reinterpret_cast<ILCreateFromPathWFn>(GetProcAddress(lib, "ILCreateFromPathW"));
            s.openFolderAndSelect =
                reinterpret_cast<SHOpenFolderAndSelectItemsFn>(GetProcAddress(lib, "SHOpenFolderAndSelectItems"));
            s.free = reinterpret_cast<ILFreeFn>(GetProcAddress(lib, "ILFree"));
        }
        return s;
    }();
    return entries;
}
} // namespace

namespace platform {

void openExternalUrl(const std::u16string& url) {
    // Each UTF-16 unit is copied into a wchar_t, which is 16 bits on Windows, so the text is
    // unchanged.
    const std::wstring wide(url.begin(), url.end());
    // The result is not checked, so a URL the shell cannot open fails silently.
    ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void revealFileInFolder(const std::u16string& path) {
    const Shell32& s = shell32();
    if (!s.createFromPath || !s.openFolderAndSelect || !s.free)
        return;
    std::wstring wide(path.begin(), path.end());
    // Forward slashes from portable code become backslashes before the shell parses the path.
    for (wchar_t& c : wide)
        if (c == L'/')
            c = L'\\';
    PIDLIST_ABSOLUTE list = s.createFromPath(wide.c_str());
    if (!list)
        return;
    s.openFolderAndSelect(list, 0, nullptr, 0);
    // The item list is freed whether or not opening the folder succeeded.
    s.free(list);
}

} // namespace platform
