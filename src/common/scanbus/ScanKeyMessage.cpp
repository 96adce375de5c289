/*
 * Turns scanned text into an ordered list of key messages, framed by prefix and Enter.
 */
#include "scanbus/ScanKeyMessage.h"

namespace kel {

QList<ScanKeyMessage> ScanKeysForCode(const QString& text, int prefixKey)
{
    QList<ScanKeyMessage> msgs;
    // Four more for the prefix and Enter pairs: "A1" gives 6 messages.
    msgs.reserve(text.size() + 4);
    msgs.append({ScanKeyMessage::Down, prefixKey});
    msgs.append({ScanKeyMessage::Up, prefixKey});
    for (QChar c : text)
        msgs.append({ScanKeyMessage::Char, int(c.unicode())});
    msgs.append({ScanKeyMessage::Down, VkReturn});
    msgs.append({ScanKeyMessage::Up, VkReturn});
    return msgs;
}

} // namespace kel
