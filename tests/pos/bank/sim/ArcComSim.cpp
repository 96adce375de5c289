// The simulated Arcus terminal library: ArcCom's ProcessOw over the 974-byte record as its offset
// table lays it out (read and written by offset here), the slip left in check.txt beside the
// library, scripted by terminal.json in its folder.
#include "SimTerminal.h"
#include "text/CodePage.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <cstdint>
#include <cstring>

using namespace kel::pos::banksim;

namespace {

// A call reads the request fields out of the caller's record, reports them through BeginCall, and
// writes the scripted answer back into the same record. An approved call also leaves its slip in
// check.txt and gets its reference and authorization code from Approve. A refused one returns
// earlier, with just the response code and text filled in.
constexpr int kSize = 974;
constexpr int offOperType = 8, offAmount = 197, offCurrency = 223, offRrn = 236, offAuth = 249, offResponse = 258,
              offText = 586;
// Some fields touch: 236 + 13 is 249, where the authorization code starts, and 249 + 9 is 258,
// where the response starts. A width one too large would overwrite the neighbour.
constexpr int lnAmount = 13, lnCurrency = 4, lnRrn = 13, lnAuth = 9, lnResponse = 4, lnText = 80;

// Reads up to the first zero byte or the full width, so a field filled to its last byte needs no
// terminator.
QString Text(const unsigned char* r, int off, int width)
{
    const auto* p = reinterpret_cast<const char*>(r + off);
    const void* zero = std::memchr(p, 0, std::size_t(width));
    return kel::fromCp1251(QByteArrayView(p, zero ? static_cast<const char*>(zero) - p : width));
}

// Zeroes the whole field first, so a shorter text leaves no tail of the old one. A text as long as
// the field fills it with no closing zero.
void PutText(unsigned char* r, int off, int width, const QString& text)
{
    std::memset(r + off, 0, std::size_t(width));
    const QByteArray b = kel::toCp1251(text).left(width);
    std::memcpy(r + off, b.constData(), std::size_t(b.size()));
}

// Whether every byte outside the fields the register writes is zero.
bool RestZero(const unsigned char* r)
{
    // Bytes 8 to 11, 197 to 209, 223 to 226 and 236 to 248 may hold data; a nonzero byte elsewhere
    // gives false.
    for (int i = 0; i < kSize; ++i) {
        const bool written = (i >= offOperType && i < offOperType + 4) || (i >= offAmount && i < offAmount + lnAmount)
                             || (i >= offCurrency && i < offCurrency + lnCurrency) || (i >= offRrn && i < offRrn + lnRrn);
        if (!written && r[i] != 0)
            return false;
    }
    return true;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int ProcessOw(void* data)
{
    auto* r = static_cast<unsigned char*>(data);
    std::int32_t operType;
    // Copied bytewise, so the record needs no particular alignment.
    std::memcpy(&operType, r + offOperType, 4);
    const QString dir = LibraryFolder();
    const QString check = QDir(dir).filePath(QStringLiteral("check.txt"));
    const QString amountText = Text(r, offAmount, lnAmount);
    // Taken before the answer is written, because the approved reference later replaces it in the
    // same field.
    const QString rrnIn = Text(r, offRrn, lnRrn);
    // staleCheck is looked up before this call writes its own slip, so it reveals a check.txt left
    // from an earlier operation.
    const QJsonObject a = BeginCall({{"call", "ProcessOw"},
                                     {"operType", operType},
                                     {"amount", amountText},
                                     {"currency", Text(r, offCurrency, lnCurrency)},
                                     {"rrn", rrnIn},
                                     {"restZero", RestZero(r)},
                                     {"staleCheck", QFile::exists(check)}});
    Delay(a);
    const QString code = a.value(QStringLiteral("code")).toString(QStringLiteral("000"));
    PutText(r, offResponse, lnResponse, code);
    PutText(r, offText, lnText, a.value(QStringLiteral("message")).toString(QStringLiteral("ОДОБРЕНО")));
    const int result = a.value(QStringLiteral("result")).toInt();
    // Either sign is enough to refuse: result 5 with code 000, or result 0 with another code. No
    // slip is written then, and an older check.txt stays as it was.
    if (result != 0 || code != u"000") {
        KillPoint(a, "beforeApproval");
        return result;
    }
    const QString op = operType == 1 ? QStringLiteral("pay") : operType == 8 ? QStringLiteral("cancel")
                       : operType == 7 ? QStringLiteral("closeDay") : QString::number(operType);
    // The slip is written before the approval is final, as the terminal prints while it waits.
    if (!a.value(QStringLiteral("noCheck")).toBool()) {
        // The file closes at the end of this block, so the slip is complete on disk before Approve
        // runs.
        QFile f(check);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(kel::toCp1251(a.value(QStringLiteral("slip"))
                                      .toString(QStringLiteral("АРКУС\r\nОПЕРАЦИЯ %1\r\nСУММА %2\r\n").arg(op, amountText))));
    }
    const TApproval ap = Approve(a, op, amountText.toLongLong(), rrnIn);
    PutText(r, offRrn, lnRrn, ap.Rrn);
    PutText(r, offAuth, lnAuth, ap.Auth);
    return result;
}
