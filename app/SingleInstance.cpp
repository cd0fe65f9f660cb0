#include "SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

CSingleInstance::CSingleInstance() : CSingleInstance(DefaultLockPath()) {}

CSingleInstance::CSingleInstance(const QString& lockPath) : m_path(lockPath) {}

QString CSingleInstance::DefaultLockPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/sorvane-pdf-repair.lock");
}

bool CSingleInstance::TryAcquire()
{
    if (IsHeld())
        return true;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    m_lock = std::make_unique<QLockFile>(m_path);
    // A running instance may hold its lock for days: only a dead owner makes a lock stale, never its age.
    m_lock->setStaleLockTime(0);
    return m_lock->tryLock(0);
}

bool CSingleInstance::IsHeld() const
{
    return m_lock && m_lock->isLocked();
}
