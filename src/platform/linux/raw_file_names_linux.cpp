/*
 * Lists a folder's entry names as raw bytes through the POSIX directory calls, so names that are
 * not valid UTF-8 still show up, and makes symbolic links that give such names a second name. A
 * link that already exists counts as made only when it leads to the same target.
 */
#include "platform/raw_file_names.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RawFileNames {

std::vector<std::string> list(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return names;
    // readdir returns null both at the end of the folder and on a read error, so an error ends the
    // loop and returns the names gathered so far.
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return names;
}

bool makeLink(const std::string& target, const std::string& link) {
    if (symlink(target.c_str(), link.c_str()) == 0)
        return true;
    // Any failure other than an entry already sitting at `link` is final.
    if (errno != EEXIST)
        return false;
    // Made by an earlier scan: it must still lead to the same place.
    std::string existing(4096, '\0');
    // readlink does not add a terminator, so the returned length bounds the comparison; an
    // existing entry that is not a link makes readlink fail, giving false.
    const ssize_t length = readlink(link.c_str(), existing.data(), existing.size());
    return length >= 0 && std::string(existing.data(), std::size_t(length)) == target;
}

} // namespace RawFileNames
