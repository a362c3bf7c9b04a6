/*
 * Sorts exceptions into the storage failure kinds of the library file and words the toasts shown
 * for them. Only sql::Error counts, and only by the primary result code in the low byte of its
 * code; any other exception is Kind::none. The text functions pick their wording from the kind: an
 * unopenable or read-only library is described by its state, a full disk by a fixed phrase, and
 * everything else by the error's own text.
 */
#include "library/storage_fault.h"

#include "library/sqlite.h"
#include "utils/async.h"

#include <sqlite3.h>

namespace StorageFault {

Kind kindOf(const std::exception& error) {
    const auto* sqlError = dynamic_cast<const sql::Error*>(&error);
    if (!sqlError)
        return Kind::none;
    // The mask drops the extended subcode, so for example every SQLITE_IOERR variant maps to
    // Kind::other.
    switch (sqlError->code() & 0xff) {
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return Kind::unopenable;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return Kind::readOnly;
    case SQLITE_FULL:
        return Kind::full;
    case SQLITE_IOERR:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
        return Kind::other;
    default:
        return Kind::none;
    }
}

// Rethrows the stored exception to reach its dynamic type; anything not derived from
// std::exception counts as Kind::none.
Kind kindOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return kindOf(e);
    } catch (...) {
        return Kind::none;
    }
}

bool isStorageFault(const std::exception& error) {
    return kindOf(error) != Kind::none;
}

namespace {
// The library's own state, for the failures that every change meets alike;
// empty for the others, which the action's words name.
QString libraryStateText(const std::exception_ptr& error) {
    switch (kindOf(error)) {
    case Kind::unopenable:
        return QStringLiteral("The library file could not be opened: ") + errorText(error);
    case Kind::readOnly:
        return QStringLiteral("The library is read-only: ") + errorText(error);
    default:
        return {};
    }
}
} // namespace

// For example run "Import", progress " (3 of 12 files added)" and a full disk give "Import
// stopped: the disk is full (3 of 12 files added)". Kind::other and Kind::none both fall through
// to the error's own text.
QString stoppedText(const std::exception_ptr& error, const QString& run, const QString& progress,
                    bool anythingDone) {
    if (const QString state = libraryStateText(error); !state.isEmpty())
        return state + (anythingDone ? progress : QString());
    if (kindOf(error) == Kind::full)
        return run + QStringLiteral(" stopped: the disk is full") + progress;
    return run + QStringLiteral(" stopped: ") + errorText(error) + progress;
}

QString failedText(const std::exception_ptr& error, const QString& action) {
    if (const QString state = libraryStateText(error); !state.isEmpty())
        return state;
    if (kindOf(error) == Kind::full)
        return action + QStringLiteral(" failed: the disk is full");
    return action + QStringLiteral(" failed: ") + errorText(error);
}

QString readOnlyAtStartText() {
    return QStringLiteral("The library is read-only: changes will not be kept");
}

QString unreadableText(const std::exception_ptr& error) {
    return QStringLiteral("The library file could not be opened: ") + errorText(error);
}

} // namespace StorageFault
