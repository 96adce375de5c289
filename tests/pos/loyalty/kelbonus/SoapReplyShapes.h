#pragma once
// Pieces of hostile SOAP replies the tests and the reply reader's benchmark share: prefixes of one
// length, which the parser compares character by character.
//   DeclaringPrefixes(122, 4)   // "<d xmlns:p100=\"urn:kel\" ... xmlns:p221=\"urn:kel\">"
#include <QByteArray>

namespace kel::test {

// A prefix of length characters, told by its number in its last three ("p100" for 0 and 4).
inline QByteArray SameLengthPrefix(int number, int length)
{
    const QByteArray digits = QByteArray::number(100 + number);
    return QByteArray(length - digits.size(), 'p') + digits;
}

// The start tag of an element declaring count prefixes of length characters; the prefix of
// number 0 is the last of them the parser compares a name's with.
inline QByteArray DeclaringPrefixes(int count, int length)
{
    QByteArray tag = "<d";
    for (int k = 0; k < count; ++k)
        tag += " xmlns:" + SameLengthPrefix(k, length) + "=\"urn:kel\"";
    return tag + '>';
}

} // namespace kel::test
