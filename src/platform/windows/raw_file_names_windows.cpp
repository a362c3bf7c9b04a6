#include "platform/raw_file_names.h"

// Windows names are UTF-16 text: the toolkit lists every one of them.
namespace RawFileNames {

std::vector<std::string> list(const std::string&) {
    return {};
}

bool makeLink(const std::string&, const std::string&) {
    return false;
}

} // namespace RawFileNames
