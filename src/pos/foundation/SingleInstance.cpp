#include "SingleInstance.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

namespace kel::pos {

SingleInstance::SingleInstance(const QString& name)
{
    QString fileName = name;
    fileName.replace(u'/', u'_');  // the name is one file, whatever the suffix holds
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    m_fileName = QDir(dir).filePath(fileName);
    m_lock = std::make_unique<QLockFile>(m_fileName);
    // Held for the whole run: never taken for stale while its process lives.
    m_lock->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::tryLock() { return m_lock->tryLock(0); }

void SingleInstance::release()
{
    if (m_lock->isLocked())
        m_lock->unlock();
}

bool SingleInstance::isLocked() const { return m_lock->isLocked(); }

} // namespace kel::pos
