/*
 * Checks the text form of an update manifest and the comparison of version numbers. Parsing is
 * tested from both sides: a description with reordered keys, CRLF line ends and an unknown key is
 * accepted, while a table of damaged ones must yield an empty result. Writing is tied to parsing
 * by a round trip whose text must come back unchanged. Version comparison has three outcomes,
 * newer, not newer and not comparable.
 */
#include "update/UpdateManifest.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

using kel::update::IsNewerVersion;
using kel::update::UpdateManifest;

namespace {

// Sixty-four hex digits stand for the 32 bytes of a SHA-256 digest.
const QByteArray kDigestHex(64, 'a');

TEST(UpdateManifest, ReadsTheFourKeysInAnyOrderAndIgnoresOthers)
{
    const auto m = UpdateManifest::parse("sha256=" + kDigestHex + "\r\nsize=1234\r\nnote=built on Monday\r\n"
                                         "version=3.0.1\r\n\r\nprogram=KelShowDataMatrix\r\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->program, "KelShowDataMatrix");
    EXPECT_EQ(m->version, "3.0.1");
    EXPECT_EQ(m->size, 1234);
    EXPECT_EQ(m->sha256, QByteArray::fromHex(kDigestHex));

    // The fields are filled in declaration order, and the digest is held as raw bytes; text()
    // turns it into lower-case hex.
    const UpdateManifest written{"ruzirizir", "3.1", 77, QCryptographicHash::hash("x", QCryptographicHash::Sha256)};
    const auto again = UpdateManifest::parse(written.text());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text(), written.text());
    EXPECT_EQ(written.text(), "program=ruzirizir\nversion=3.1\nsize=77\nsha256="
                                  + QCryptographicHash::hash("x", QCryptographicHash::Sha256).toHex() + "\n");
}

TEST(UpdateManifest, RefusesAnythingButOneWholeDescription)
{
    // Ends with a line feed, so whatever a case appends starts a line of its own. A repeated key
    // is refused even though the first value was good.
    const QByteArray good = "program=ruzirizir\nversion=3.1\nsize=10\nsha256=" + kDigestHex + "\n";
    const struct {
        const char* what;
        QByteArray text;
    } cases[] = {
        {"empty", ""},
        {"no digest", "program=ruzirizir\nversion=3.1\nsize=10\n"},
        {"no program", "version=3.1\nsize=10\nsha256=" + kDigestHex},
        {"program twice", good + "program=KelShowDataMatrix\n"},
        {"version twice", good + "version=9.9\n"},
        {"short digest", "program=ruzirizir\nversion=3.1\nsize=10\nsha256=" + kDigestHex.left(63)},
        {"upper-case digest", "program=ruzirizir\nversion=3.1\nsize=10\nsha256=" + QByteArray(64, 'A')},
        {"digest not hex", "program=ruzirizir\nversion=3.1\nsize=10\nsha256=" + QByteArray(64, 'g')},
        {"negative size", "program=ruzirizir\nversion=3.1\nsize=-10\nsha256=" + kDigestHex},
        {"size not a number", "program=ruzirizir\nversion=3.1\nsize=10k\nsha256=" + kDigestHex},
        {"version not a number", "program=ruzirizir\nversion=3.1b\nsize=10\nsha256=" + kDigestHex},
        {"version with blanks", "program=ruzirizir\nversion= 3.1\nsize=10\nsha256=" + kDigestHex},
        {"program with a path", "program=../ruzirizir\nversion=3.1\nsize=10\nsha256=" + kDigestHex},
        {"empty program", "program=\nversion=3.1\nsize=10\nsha256=" + kDigestHex},
        {"line without =", good + "garbage\n"},
        {"a zip archive", QByteArray("PK\x03\x04", 4) + good},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(UpdateManifest::parse(c.text));
    }
}

TEST(UpdateManifest, VersionsCompareAsDottedNumbers)
{
    const struct {
        const char* candidate;
        const char* installed;
        // Empty when either side is not a dotted number, so a caller can tell that apart from "not
        // newer".
        std::optional<bool> newer;
    } cases[] = {
        {"3.1", "3.0", true},   {"3.0", "3.0", false},   {"2.9", "3.0", false},  {"10.0", "9.9", true},
        {"3.0.1", "3.0", true}, {"3.0.0", "3.0", false}, {"3", "2.99", true},    {"3.1b", "3.0", std::nullopt},
        {"", "3.0", std::nullopt}, {"3..1", "3.0", std::nullopt}, {"3.1", "x", std::nullopt},
        {"1234567890", "1", std::nullopt},   // a part longer than nine digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.candidate) + " vs " + c.installed);
        // Compares the optionals themselves, so an empty result does not pass for false.
        EXPECT_EQ(IsNewerVersion(QString::fromLatin1(c.candidate), QString::fromLatin1(c.installed)), c.newer);
    }
}

} // namespace
