#pragma once
// Local sockets made with the bare system calls, for what a well-behaved Qt client never does:
// a peer that sends part of a frame or nothing at all, and a socket file nobody listens on.
//   kel::test::BareLocalPeer idle(endpoint);   // connected, silent until send()
//   kel::test::BindLeftSocket(path);           // as a program that ended leaves it
#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kel::test {

inline sockaddr_un LocalAddress(const QString& path)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    std::memcpy(a.sun_path, p.constData(), std::min(size_t(p.size()), sizeof a.sun_path - 1));
    return a;
}

class BareLocalPeer {
public:
    explicit BareLocalPeer(const QString& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const sockaddr_un a = LocalAddress(path);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    }
    ~BareLocalPeer()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    BareLocalPeer(const BareLocalPeer&) = delete;
    BareLocalPeer& operator=(const BareLocalPeer&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    // The whole of b went out (a peer that closed gives false, never SIGPIPE).
    bool send(const QByteArray& b) { return ::send(fd_, b.constData(), size_t(b.size()), MSG_NOSIGNAL) == b.size(); }

private:
    int fd_;
    bool connected_ = false;
};

// A socket file at path that nobody listens on; false when it cannot be made.
inline bool BindLeftSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un a = LocalAddress(path);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound;
}

} // namespace kel::test
