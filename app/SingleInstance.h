#pragma once
#include <QByteArray>
#include <QHash>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QLocalServer;
class QLocalSocket;

// Keeps a second copy of the program from opening a second window for the same user: the first start
// holds a lock file in the user's runtime folder (XDG_RUNTIME_DIR, private to the user), so another
// user can neither take it first nor be blocked by it, and listens on a local socket beside it; a later
// start hands its files to that socket and ends. The lock is held as long as this object lives; a lock
// left behind by a process that died is taken over, with its socket. Nothing here throws.
class CSingleInstance : public QObject
{
    Q_OBJECT
public:
    CSingleInstance();                                 // the lock file in the user's runtime folder
    explicit CSingleInstance(const QString& lockPath); // a given lock file, for tests
    ~CSingleInstance() override;

    // True when this process now holds the lock (or already held it), and then listens for later
    // starts; false when another process holds it.
    bool TryAcquire();
    bool IsHeld() const;
    bool IsListening() const;
    const QString& LockPath() const { return m_path; }
    QString SocketPath() const;

    // A later start: hands the paths (absolute) to the process holding the lock, waiting up to
    // timeoutMs for it to listen and answer (it may be starting). True once it has taken them.
    bool HandOver(const QStringList& paths, int timeoutMs = kHandOverTimeoutMs) const;

    static QString DefaultLockPath();

    static constexpr int kHandOverTimeoutMs = 5000;
    // A message larger than this is not taken (the paths of many thousand files fit).
    static constexpr quint32 kMaxMessageBytes = 64u << 20;

signals:
    // A later start handed these paths over (possibly none: it only asks for the window).
    void pathsReceived(const QStringList& paths);

private:
    void Listen();
    void TakeConnection();
    void ReadFrom(QLocalSocket* socket);

    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    QHash<QLocalSocket*, QByteArray> m_pending;
};
