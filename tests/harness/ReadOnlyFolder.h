#pragma once
// A folder the calling thread cannot write into while the object lives, as for a user who owns
// it read-only: the folder becomes 0500, and a root test lowers its power to write past
// permissions (CAP_DAC_OVERRIDE, per thread on Linux) from the effective set, raised again at
// the end. Threads the test did not start keep their own set.
//   kel::test::ReadOnlyFolder ro(dir);  ASSERT_TRUE(ro.holds());  ... a save there fails ...
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstdlib>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kel::test {

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& dir) : FDir(QFile::encodeName(dir))
    {
        struct stat st {};
        if (::stat(FDir.constData(), &st) != 0)
            return;
        FMode = st.st_mode & 07777;
        FModeSaved = true;
        ::chmod(FDir.constData(), 0500);
        if (::geteuid() == 0 && capabilities(FCaps)) {
            __user_cap_data_struct lowered[2] = {FCaps[0], FCaps[1]};
            lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
            FLowered = setCapabilities(lowered);
        }
    }
    ~ReadOnlyFolder()
    {
        if (FLowered)
            setCapabilities(FCaps);
        if (FModeSaved)
            ::chmod(FDir.constData(), FMode);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // A file really cannot be made in the folder.
    bool holds() const
    {
        QByteArray name = FDir + "/.probe-XXXXXX";
        const int fd = ::mkstemp(name.data());
        if (fd < 0)
            return errno == EACCES || errno == EPERM;
        ::close(fd);
        ::unlink(name.constData());
        return false;
    }

private:
    static bool capabilities(__user_cap_data_struct (&data)[2])
    {
        __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capget, &head, data) == 0;
    }
    static bool setCapabilities(__user_cap_data_struct (&data)[2])
    {
        __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capset, &head, data) == 0;
    }

    QByteArray FDir;
    mode_t FMode = 0;
    bool FModeSaved = false;
    bool FLowered = false;
    __user_cap_data_struct FCaps[2] = {};
};

} // namespace kel::test
