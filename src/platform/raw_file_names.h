#pragma once

#include <string>
#include <vector>

// File names as the file system keeps them. Linux names are bytes, and a
// name that is not valid UTF-8 has no text form: the toolkit's own folder
// listing leaves it out. These calls see such names, and give them a second
// name that has a text form.
namespace RawFileNames {

// The names in `folder` (".." and "." left out), unchanged; empty when the
// folder cannot be read, and where every name is text already (Windows).
std::vector<std::string> list(const std::string& folder);

// Makes `link` a symbolic link to `target`; true when it is one now (made
// here or before). False where links are not made (Windows).
bool makeLink(const std::string& target, const std::string& link);

} // namespace RawFileNames
