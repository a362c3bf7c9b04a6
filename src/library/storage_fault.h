#pragma once

#include <QString>

#include <exception>

// Failures of the library file itself, as the user is told about them: the
// file cannot be opened (missing folder, not a database, damaged), cannot be
// written (read-only file or folder), or the disk is full.
namespace StorageFault {

enum class Kind {
    none,       // not a storage failure: a constraint, a bad value, another error
    unopenable, // the library file could not be opened or read
    readOnly,
    full,
    other, // another I/O failure of the file
};

Kind kindOf(const std::exception& error);
Kind kindOf(const std::exception_ptr& error);
// True for every kind but none: such an error fails every later write too,
// so it must end a run instead of being skipped like one unreadable file.
bool isStorageFault(const std::exception& error);

// The toast for a run that an error ended. `run` names it ("Import"),
// `progress` says how far it got (" (3 of 12 files added)"; empty when that
// means nothing), and is left out when nothing had been done yet in the
// wordings that name the library's state.
QString stoppedText(const std::exception_ptr& error, const QString& run, const QString& progress,
                    bool anythingDone);
// The toast for one change the library could not store: `action` names it
// ("Adding to favorites"); a library that cannot be written or opened is
// named as such, since every change fails the same way.
QString failedText(const std::exception_ptr& error, const QString& action);
// The toast for a library that could not be read at start-up.
QString unreadableText(const std::exception_ptr& error);
// The toast for a library that opened but cannot be written.
QString readOnlyAtStartText();

} // namespace StorageFault
