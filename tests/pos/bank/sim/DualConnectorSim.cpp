// The simulated INPAS DualConnector library: the packet and link components behind the class
// factory the library exports, scripted by terminal.json in its folder. SimLiveObjects tells a
// test how many components are still held.
#include "SimTerminal.h"
#include "bank/inpas/DualConnector.h"
#include "text/CodePage.h"

#include <QJsonObject>
#include <QMap>

#include <atomic>

using namespace kel::pos::banksim;
using namespace kel::pos::DualConnectorAbi;

namespace {

// DllGetClassObject hands out a factory, the factory makes a packet or a link, and Exchange on the
// link reads one packet and fills another from the script. All three kinds of object share the
// reference counting of TUnknown, and this counter follows them from constructor to destructor. It
// therefore returns to zero only when the caller has released everything, factories included.
std::atomic<int> gLive{0};

template <class Base> class TUnknown : public Base {
public:
    TUnknown() { ++gLive; }
    // Must be virtual: Release deletes through this base, and the derived members, such as the
    // packet's maps, have to go too.
    virtual ~TUnknown() { --gLive; }
    std::uint32_t AddRef() override { return ++FRefs; }
    std::uint32_t Release() override
    {
        // The new count is kept in a local because FRefs no longer exists after the delete.
        const std::uint32_t n = --FRefs;
        if (n == 0)
            delete this;
        return n;
    }

protected:
    // Starts at 1, the creator's own reference. Whoever creates an object passes it on through
    // QueryInterface and then releases that first reference.
    std::atomic<std::uint32_t> FRefs{1};
};

class TPacket : public TUnknown<ISAPacket> {
public:
    HResult QueryInterface(const TGuid& iid, void** object) override
    {
        if (iid == IID_ISAPacket || iid == IID_IUnknown) {
            // The returned pointer carries a reference of its own, which the caller has to
            // release. An unknown interface gets a null pointer and leaves the count alone.
            AddRef();
            *object = static_cast<ISAPacket*>(this);
            return S_Ok;
        }
        *object = nullptr;
        return E_NoInterface;
    }
    HResult put_Amount(const char* v) override { return Put("Amount", v); }
    HResult put_CardEntryMode(std::int32_t v) override { return PutInt("CardEntryMode", v); }
    HResult put_CurrencyCode(const char* v) override { return Put("CurrencyCode", v); }
    HResult put_TerminalID(const char* v) override { return Put("TerminalID", v); }
    HResult put_TerminalDateTime(const char* v) override { return Put("TerminalDateTime", v); }
    HResult put_TerminalTrxID(std::int32_t v) override { return PutInt("TerminalTrxID", v); }
    HResult put_OperationCode(std::int32_t v) override { return PutInt("OperationCode", v); }
    HResult put_ReferenceNumber(const char* v) override { return Put("ReferenceNumber", v); }
    HResult put_AuthorizationCode(const char* v) override { return Put("AuthorizationCode", v); }
    // A status that was not set reads as 0, which differs from the approved value 1.
    HResult get_Status(std::int32_t* v) override
    {
        *v = Ints.value(QStringLiteral("Status"));
        return S_Ok;
    }
    HResult get_TextResponse(const char** v) override { return Get("TextResponse", v); }
    HResult get_ReceiptData(const char** v) override { return Get("ReceiptData", v); }
    HResult get_ReferenceNumber(const char** v) override { return Get("ReferenceNumber", v); }
    HResult get_AuthorizationCode(const char** v) override { return Get("AuthorizationCode", v); }
    HResult get_TerminalID(const char** v) override { return Get("TerminalID", v); }

    // Properties are kept by name, texts as the raw bytes the caller passed and numbers apart.
    // Exchange walks both maps, so a newly added property shows up in the recorded request without
    // further code.
    QMap<QString, QByteArray> Texts;
    QMap<QString, int> Ints;

private:
    HResult Put(const char* name, const char* v)
    {
        // The bytes are copied, so the caller may free its string at once; null is stored as an
        // empty text.
        Texts[QString::fromLatin1(name)] = QByteArray(v ? v : "");
        return S_Ok;
    }
    HResult PutInt(const char* name, std::int32_t v)
    {
        Ints[QString::fromLatin1(name)] = v;
        return S_Ok;
    }
    // Asking for a text that was not set creates an empty entry, so the caller gets a pointer to
    // an empty string and not null.
    HResult Get(const char* name, const char** v)
    {
        // Stays valid until the property is written again or the packet goes.
        QByteArray& b = Texts[QString::fromLatin1(name)];
        *v = b.constData();
        return S_Ok;
    }
};

class TLink : public TUnknown<DualConnectorInterface> {
public:
    HResult QueryInterface(const TGuid& iid, void** object) override
    {
        if (iid == IID_DualConnectorInterface || iid == IID_IUnknown) {
            AddRef();
            *object = static_cast<DualConnectorInterface*>(this);
            return S_Ok;
        }
        *object = nullptr;
        return E_NoInterface;
    }
    // The scripted failure travels in errorCode while the call itself returns S_Ok, so a caller
    // has to check both.
    HResult InitResources(std::int32_t* errorCode) override
    {
        *errorCode = Script().value(QStringLiteral("initError")).toInt();
        return S_Ok;
    }
    HResult Exchange(ISAPacket* request, ISAPacket* response, std::int32_t timeout, std::int32_t* errorCode) override
    {
        // The casts hold only for packets made by this library's factory, since Exchange reaches
        // straight into their maps.
        auto* req = static_cast<TPacket*>(request);
        auto* resp = static_cast<TPacket*>(response);
        QJsonObject got{{"call", "Exchange"}, {"timeout", timeout}};
        for (auto it = req->Texts.cbegin(); it != req->Texts.cend(); ++it)
            got[it.key()] = kel::fromCp1251(it.value());
        for (auto it = req->Ints.cbegin(); it != req->Ints.cend(); ++it)
            got[it.key()] = it.value();
        const QJsonObject a = BeginCall(got);
        Delay(a);
        *errorCode = a.value(QStringLiteral("exchangeError")).toInt();
        // A failed exchange leaves the response packet untouched, so its status still reads 0 if
        // it was fresh.
        if (*errorCode != 0) {
            KillPoint(a, "beforeApproval");
            return S_Ok;
        }
        // With no status in the script the operation counts as approved.
        const int status = a.value(QStringLiteral("status")).toInt(1);
        resp->Ints[QStringLiteral("Status")] = status;
        resp->Texts[QStringLiteral("TextResponse")] = kel::toCp1251(a.value(QStringLiteral("message")).toString());
        resp->Texts[QStringLiteral("TerminalID")] =
            kel::toCp1251(a.value(QStringLiteral("terminalId")).toString(QStringLiteral("T0000001")));
        const int code = req->Ints.value(QStringLiteral("OperationCode"));
        // This operation ends with the status, text and terminal number: it makes no approval and
        // brings no receipt.
        if (code == 26)
            return S_Ok;
        // A refusal has its text and terminal number already, but gets no reference, authorization
        // code or receipt.
        if (status != 1) {
            KillPoint(a, "beforeApproval");
            return S_Ok;
        }
        const QString op = code == 1 ? QStringLiteral("pay") : code == 29 ? QStringLiteral("refund")
                           : code == 53 ? QStringLiteral("alertCancel") : code == 4 ? QStringLiteral("cancel")
                           : code == 59 ? QStringLiteral("closeDay") : QString::number(code);
        // The amount arrives as text in the smallest unit sent and is read as a whole number; a
        // missing or unreadable one becomes 0.
        const qint64 amount = kel::fromCp1251(req->Texts.value(QStringLiteral("Amount"))).toLongLong();
        const TApproval ap = Approve(a, op, amount, kel::fromCp1251(req->Texts.value(QStringLiteral("ReferenceNumber"))));
        resp->Texts[QStringLiteral("ReferenceNumber")] = kel::toCp1251(ap.Rrn);
        resp->Texts[QStringLiteral("AuthorizationCode")] = kel::toCp1251(ap.Auth);
        // The operation and amount are filled into the default text alone: a refund of 500 gives
        // "refund 500" on the second line. A scripted slip goes out as written, even with a %1 in
        // it.
        resp->Texts[QStringLiteral("ReceiptData")] = kel::toCp1251(
            a.value(QStringLiteral("slip")).toString(QStringLiteral("ИНПАС\r\n%1 %2\r\n").arg(op).arg(amount)));
        return S_Ok;
    }
    HResult FreeResources() override { return S_Ok; }
};

// One factory serves one class, fixed when it is made.
class TFactory : public TUnknown<IClassFactoryLike> {
public:
    explicit TFactory(const TGuid& clsid) : FClsid(clsid) {}
    HResult QueryInterface(const TGuid& iid, void** object) override
    {
        if (iid == IID_IClassFactory || iid == IID_IUnknown) {
            AddRef();
            *object = static_cast<IClassFactoryLike*>(this);
            return S_Ok;
        }
        *object = nullptr;
        return E_NoInterface;
    }
    HResult CreateInstance(IUnknownLike*, const TGuid& iid, void** object) override
    {
        IUnknownLike* made = nullptr;
        // The else branch can only mean the link, because DllGetClassObject lets no other class
        // identifier through.
        if (FClsid == CLSID_SAPacket)
            made = static_cast<ISAPacket*>(new TPacket);
        else
            made = static_cast<DualConnectorInterface*>(new TLink);
        const HResult hr = made->QueryInterface(iid, object);
        // Drops the creator's reference. After a successful QueryInterface the count goes from 2
        // to 1 and the caller is the sole owner; after a failed one it goes from 1 to 0 and the
        // object is deleted, so nothing leaks.
        made->Release();
        return hr;
    }
    HResult LockServer(std::int32_t) override { return S_Ok; }

private:
    TGuid FClsid;
};

} // namespace

extern "C" {

__attribute__((visibility("default"))) HResult DllGetClassObject(const TGuid* clsid, const TGuid* iid, void** object)
{
    *object = nullptr;
    // The output pointer is already null here, so both refusals leave the caller with no object to
    // release.
    if (!(*clsid == CLSID_SAPacket || *clsid == CLSID_DCLink))
        return Class_E_ClassNotAvailable;
    // "failComponents" in the script: the class is not registered.
    if (Script().value(QStringLiteral("failComponents")).toBool())
        return Class_E_ClassNotAvailable;
    auto* f = new TFactory(*clsid);
    const HResult hr = f->QueryInterface(*iid, object);
    // The same handover as in CreateInstance: the factory lives on only if the caller got the
    // interface it asked for.
    f->Release();
    return hr;
}

// Exported with a C name so that a test can look it up in the loaded library and compare the count
// before and after its work.
__attribute__((visibility("default"))) int SimLiveObjects() { return gLive.load(); }

} // extern "C"
