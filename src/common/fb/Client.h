#pragma once
// Inside the layer only: fbclient's master interface and status checking.
#include "Error.h"

#include <firebird/Interface.h>

namespace kel::fb::detail {

Firebird::IMaster* master();
Firebird::IUtil* util();
Firebird::IProvider* provider();

// A status object that turns an error state into kel::fb::Error.
class Status {
public:
    Status();
    ~Status();
    Firebird::CheckStatusWrapper* operator&() { return &m_wrapper; }
    void check();                     // throws Error when the last call failed
    bool failed() const;
    void reset() { m_wrapper.init(); }   // for a status reused across calls
    Error error() const;

private:
    Firebird::IStatus* m_status;
    Firebird::CheckStatusWrapper m_wrapper;
};

// A DPB/SPB built through fbclient's builder.
class Xpb {
public:
    explicit Xpb(unsigned kind);
    ~Xpb();
    Xpb(const Xpb&) = delete;
    Xpb& operator=(const Xpb&) = delete;
    void str(unsigned char tag, const QString& v);   // nothing for an empty text
    void num(unsigned char tag, int v);
    void tag(unsigned char t);
    unsigned length();
    const unsigned char* buffer();

private:
    Firebird::IXpbBuilder* m_b;
};

Error makeError(const std::intptr_t* vector);
QByteArray toUtf8Path(const QString& s);

} // namespace kel::fb::detail
