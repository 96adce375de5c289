#pragma once
// One running copy per name: a lock file in the user's runtime folder, held until the process
// ends (or release()). A copy that died leaves no lock behind: its file is taken over.
//   SingleInstance instance("KelPosMutex" + suffix);
//   if (!instance.tryLock()) return 0;   // another copy runs
#include <QString>

#include <memory>

class QLockFile;

namespace kel::pos {

class SingleInstance {
public:
    explicit SingleInstance(const QString& name);
    ~SingleInstance();

    bool tryLock();
    // Lets a new copy start before this process has ended (the restart after an update).
    void release();
    bool isLocked() const;
    QString fileName() const { return m_fileName; }

private:
    QString m_fileName;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace kel::pos
