#pragma once

#include <QString>
#include <QStringList>

// Faults of a library folder made for real, for the tests of what the
// program says and keeps when its file refuses a change. Each is undone when
// it goes out of scope.

// A small tmpfs mounted over a folder. Mounting needs root; mounted() tells.
class SmallFileSystem {
public:
    SmallFileSystem(const QString& folder, const QString& size);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return _mounted; }

private:
    QString _folder;
    bool _mounted = false;
};

// A folder this process cannot write in, nor write the files in it. For
// root, whom file modes do not stop, a read-only bind mount of the folder
// over itself; for other users the modes of the folder and its files.
class WriteProtectedFolder {
public:
    explicit WriteProtectedFolder(const QString& folder);
    ~WriteProtectedFolder();
    WriteProtectedFolder(const WriteProtectedFolder&) = delete;
    WriteProtectedFolder& operator=(const WriteProtectedFolder&) = delete;
    // Whether a new file in it, and an append to its files, are refused now.
    bool refusesWrites() const;

private:
    QString _folder;
    QStringList _files;
    bool _mounted = false;
};

namespace StorageFixtures {
// Runs a program with its arguments; true when it exits with 0 within 10 s.
bool run(const QString& program, const QStringList& arguments);
// Fills the file system that holds `folder` to its last byte, with a file
// "filler" in it; false when the file system did not fill.
bool fillUp(const QString& folder);
} // namespace StorageFixtures
