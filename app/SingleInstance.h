#pragma once
#include <QLockFile>
#include <QString>
#include <memory>

// Keeps a second copy of the program from starting for the same user. The guard is a lock file in the
// user's runtime folder (XDG_RUNTIME_DIR, private to the user), so another user can neither take it
// first nor be blocked by it. The lock is held as long as this object lives; a lock left behind by a
// process that died is taken over. Nothing here throws.
class CSingleInstance
{
public:
    CSingleInstance();                                 // the lock file in the user's runtime folder
    explicit CSingleInstance(const QString& lockPath); // a given lock file, for tests

    // True when this process now holds the lock (or already held it); false when another process does.
    bool TryAcquire();
    bool IsHeld() const;
    const QString& LockPath() const { return m_path; }

    static QString DefaultLockPath();

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};
