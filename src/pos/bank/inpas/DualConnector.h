#pragma once
// The INPAS DualConnector components as the register uses them: a packet (request or response)
// and the link that exchanges them, made by class id through the class factory the library
// exports, reference-counted and released by their users. Only the members the register uses
// are declared; the vendor's interfaces are COM ones, so the object layout is a table of
// virtual functions with the three IUnknown members first. Texts are cp1251 and
// zero-terminated; a text read from a packet stays valid until that property is written again
// or the packet is released.
#include <cstdint>

namespace kel::pos::DualConnectorAbi {

struct TGuid {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
    bool operator==(const TGuid&) const = default;
};

using HResult = std::int32_t;
constexpr HResult S_Ok = 0;
constexpr HResult E_NoInterface = HResult(0x80004002u);
constexpr HResult Class_E_ClassNotAvailable = HResult(0x80040111u);

// Packet SAPacket and its interface ISAPacket.
constexpr TGuid CLSID_SAPacket{0xF1E92F81, 0x2791, 0x397E, {0x89, 0xD4, 0xBB, 0x29, 0xC8, 0x8F, 0x7F, 0xE2}};
constexpr TGuid IID_ISAPacket{0xF0170496, 0x1BD8, 0x4336, {0x9D, 0x48, 0x15, 0xD3, 0x52, 0x39, 0xB0, 0x9E}};
// Link DCLink and its interface DualConnectorInterface.
constexpr TGuid CLSID_DCLink{0x5EABB9F7, 0x5AEE, 0x304B, {0x86, 0xC1, 0xD6, 0x20, 0xED, 0xE4, 0x53, 0x3F}};
constexpr TGuid IID_DualConnectorInterface{0x7EC82459, 0x39CA, 0x467B, {0x9F, 0xD2, 0x0A, 0xBE, 0xDE, 0xD2, 0xF4, 0x33}};
constexpr TGuid IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr TGuid IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IUnknownLike {
public:
    virtual HResult QueryInterface(const TGuid& iid, void** object) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknownLike() = default;
};

class IClassFactoryLike : public IUnknownLike {
public:
    virtual HResult CreateInstance(IUnknownLike* outer, const TGuid& iid, void** object) = 0;
    virtual HResult LockServer(std::int32_t lock) = 0;

protected:
    ~IClassFactoryLike() = default;
};

class ISAPacket : public IUnknownLike {
public:
    virtual HResult put_Amount(const char* value) = 0;
    virtual HResult put_CardEntryMode(std::int32_t value) = 0;
    virtual HResult put_CurrencyCode(const char* value) = 0;
    virtual HResult put_TerminalID(const char* value) = 0;
    virtual HResult put_TerminalDateTime(const char* value) = 0;
    virtual HResult put_TerminalTrxID(std::int32_t value) = 0;
    virtual HResult put_OperationCode(std::int32_t value) = 0;
    virtual HResult put_ReferenceNumber(const char* value) = 0;
    virtual HResult put_AuthorizationCode(const char* value) = 0;
    virtual HResult get_Status(std::int32_t* value) = 0;
    virtual HResult get_TextResponse(const char** value) = 0;
    virtual HResult get_ReceiptData(const char** value) = 0;
    virtual HResult get_ReferenceNumber(const char** value) = 0;
    virtual HResult get_AuthorizationCode(const char** value) = 0;
    virtual HResult get_TerminalID(const char** value) = 0;

protected:
    ~ISAPacket() = default;
};

class DualConnectorInterface : public IUnknownLike {
public:
    virtual HResult InitResources(std::int32_t* errorCode) = 0;
    virtual HResult Exchange(ISAPacket* request, ISAPacket* response, std::int32_t timeout, std::int32_t* errorCode) = 0;
    virtual HResult FreeResources() = 0;

protected:
    ~DualConnectorInterface() = default;
};

extern "C" {
// The library's class factory for a class id.
using DllGetClassObject_t = HResult (*)(const TGuid* clsid, const TGuid* iid, void** object);
}

} // namespace kel::pos::DualConnectorAbi
