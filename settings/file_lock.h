#pragma once
// The lock that the writers of one file take in turn, so that each reads the
// file, changes it and writes it back while no other writer does: a flock on
// the lock file "<file>.lock" beside it, reached under the link rule as every
// file the program writes. A process that ends, however it ends, drops it.
#include "settings/file_descriptor.h"

#include <QString>

class FileLock
{
public:
    // What becomes of the lock file when the lock is released.
    enum class LockFile
    {
        Keep,
        // Removed, so that a writer that takes a lock by making the file
        // where none is (QSettings's QLockFile of the same name) does not
        // wait for a lock no one holds. Those who took the lock of a file
        // removed meanwhile find the name no longer holds it and take the
        // lock again.
        Remove,
    };

    // Takes the lock of the file `path`, waiting while another writer holds it.
    explicit FileLock(const QString &path, LockFile lock_file = LockFile::Keep);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    bool held() const { return m_lock.valid(); }
    // Why the lock is not held: the lock file's name and the system's reason.
    const QString &error() const { return m_error; }

private:
    QString m_path; // of the lock file
    LockFile m_lock_file;
    Descriptor m_lock;
    QString m_error;
};
