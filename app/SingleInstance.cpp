#include "SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>

#include <algorithm>

namespace
{

// A message: this tag, the payload's length (4 bytes, big-endian), then each path in UTF-8 followed by a
// NUL byte, which no path holds. The answer is one byte.
constexpr char kTag[] = "SORVANE-OPEN-1";
constexpr qsizetype kTagSize = sizeof(kTag) - 1;
constexpr qsizetype kHeaderSize = kTagSize + 4;
constexpr char kTaken = 'A';

} // namespace

CSingleInstance::CSingleInstance() : CSingleInstance(DefaultLockPath()) {}

CSingleInstance::CSingleInstance(const QString& lockPath) : m_path(lockPath) {}

CSingleInstance::~CSingleInstance() = default;

QString CSingleInstance::DefaultLockPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/sorvane-pdf-repair.lock");
}

QString CSingleInstance::SocketPath() const
{
    QString path = m_path;
    if (path.endsWith(QLatin1String(".lock")))
        path.chop(5);
    return path + QStringLiteral(".socket");
}

bool CSingleInstance::TryAcquire()
{
    if (IsHeld())
        return true;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    m_lock = std::make_unique<QLockFile>(m_path);
    // A running instance may hold its lock for days: only a dead owner makes a lock stale, never its age.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0))
        return false;
    Listen();
    return true;
}

bool CSingleInstance::IsHeld() const
{
    return m_lock && m_lock->isLocked();
}

bool CSingleInstance::IsListening() const
{
    return m_server && m_server->isListening();
}

void CSingleInstance::Listen()
{
    m_server = new QLocalServer(this);
    // Only this user may connect, also when the runtime folder is the shared temporary folder.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is ours, so a socket left at the path belongs to a process that died.
    QLocalServer::removeServer(SocketPath());
    if (!m_server->listen(SocketPath()))
    {
        // The window works alone; later starts then report that it cannot be reached.
        qWarning("sorvane-pdf-repair: cannot listen on %s: %s", qPrintable(SocketPath()),
                 qPrintable(m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &CSingleInstance::TakeConnection);
}

void CSingleInstance::TakeConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection())
    {
        m_pending.insert(socket, {});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this,
                [this, socket]
                {
                    m_pending.remove(socket);
                    socket->deleteLater();
                });
        ReadFrom(socket);
    }
}

void CSingleInstance::ReadFrom(QLocalSocket* socket)
{
    auto pending = m_pending.find(socket);
    if (pending == m_pending.end())
        return;
    QByteArray& data = *pending;
    data.append(socket->readAll());
    if (data.size() < kHeaderSize)
        return;
    const quint32 length = qFromBigEndian<quint32>(data.constData() + kTagSize);
    if (!data.startsWith(QByteArrayView(kTag, kTagSize)) || length > kMaxMessageBytes ||
        data.size() > kHeaderSize + qsizetype(length))
    {
        m_pending.remove(socket);
        socket->abort();
        return;
    }
    if (data.size() < kHeaderSize + qsizetype(length))
        return;

    QStringList paths;
    const QByteArrayView payload = QByteArrayView(data).sliced(kHeaderSize);
    qsizetype start = 0;
    for (qsizetype at = payload.indexOf('\0'); at >= 0; start = at + 1, at = payload.indexOf('\0', start))
        paths.append(QString::fromUtf8(payload.sliced(start, at - start)));
    m_pending.remove(socket);
    socket->write(&kTaken, 1);
    socket->flush();
    socket->disconnectFromServer();
    emit pathsReceived(paths);
}

bool CSingleInstance::HandOver(const QStringList& paths, int timeoutMs) const
{
    QByteArray payload;
    for (const QString& path : paths)
        payload.append(path.toUtf8()).append('\0');
    if (payload.size() > qsizetype(kMaxMessageBytes))
        return false;
    QByteArray message(kTag, kTagSize);
    char length[4];
    qToBigEndian(quint32(payload.size()), length);
    message.append(length, 4).append(payload);

    // The running instance takes its lock before it listens: a start in between retries.
    const QDeadlineTimer deadline(timeoutMs);
    const auto left = [&deadline] { return int(std::max<qint64>(1, deadline.remainingTime())); };
    do
    {
        QLocalSocket socket;
        socket.connectToServer(SocketPath());
        if (socket.waitForConnected(left()))
        {
            socket.write(message);
            while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(left()))
            {
            }
            char answer = 0;
            while (socket.bytesAvailable() < 1 && socket.waitForReadyRead(left()))
            {
            }
            return socket.read(&answer, 1) == 1 && answer == kTaken;
        }
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return false;
}
