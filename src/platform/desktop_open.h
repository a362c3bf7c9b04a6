#pragma once

#include <string>

// The desktop's openers. Callers validate first: openExternalUrl gets only
// absolute http(s) URLs, revealFileInFolder a file path. Neither waits for
// the opener nor reports its failures.
namespace platform {

void openExternalUrl(const std::u16string& url);

// Shows the file selected in its folder; does nothing when the file does not
// exist.
void revealFileInFolder(const std::u16string& path);

} // namespace platform
