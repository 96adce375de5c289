// The goods description's RTF reader fed seeded mutations of the project's own RTF samples
// (truncations, deep group nesting, huge numbers in control words, invalid bytes, NUL bytes,
// spliced and repeated spans) and hand-made hostile texts, read into the description window's
// own text view: every reading stays within the fuzz programs' work bound (FuzzWork), throws
// nothing and builds a document bounded by its input.
//
// Each input comes from its own seed, the next one's from the next number; a failure names it.
// By hand (with QT_QPA_PLATFORM=offscreen; the variables of every fuzz program, FuzzSeed.h):
//   KEL_FUZZ_SEED=<seed> KEL_FUZZ_COUNT=1 test_pos_goods_rtffuzz   reads only the input of that seed
//   KEL_FUZZ_RANDOM=1 KEL_FUZZ_COUNT=<n> test_pos_goods_rtffuzz    reads n inputs from a fresh first seed
#include "goods/MedInfo.h"
#include "goods/RtfReader.h"

#include "FuzzSeed.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextTable>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>

namespace kel::pos::test {
namespace {

QList<QByteArray> Samples()
{
    QList<QByteArray> out;
    const QDir dir(QStringLiteral(KEL_RTF_FIXTURES));
    for (const QString& name : dir.entryList({QStringLiteral("*.rtf")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            out << f.readAll();
    }
    return out;
}

// Control words the reader acts on, and a few it must pass by.
const char* const Words[] = {
    "par", "cell", "row", "trowd", "cellx", "intbl", "itap", "nestcell", "nestrow", "pict", "pngblip", "jpegblip",
    "wmetafile", "bin", "clvmgf", "clvmrg", "clcbpat", "cbpat", "listtext", "pntext", "pn", "pnlvlblt", "pnlvl", "ls", "ilvl", "colortbl", "fonttbl", "red",
    "green", "cf", "cb", "highlight", "fs", "f", "fcharset", "qc", "qr", "qj", "li", "ri", "fi", "sb", "sa", "u",
    "uc", "b", "i", "ul", "strike", "super", "plain", "pard", "picwgoal", "pichgoal", "picscalex", "shppict",
    "nonshppict", "line", "tab", "sect", "xyzzy"};
const char* const Numbers[] = {"", "0", "1", "-1", "7", "63", "64", "255", "2147483647", "-2147483648", "2147483648",
                               "4294967297", "99999999999999999999", "-99999999999999999999", "1000000000"};

QByteArray Mutate(const QList<QByteArray>& samples, quint64 seed)
{
    QRandomGenerator rnd(seed);
    QByteArray rtf = samples[rnd.bounded(int(samples.size()))];
    const int edits = 1 + int(rnd.bounded(8));
    for (int e = 0; e < edits; ++e) {
        const int at = int(rnd.bounded(int(rtf.size()) + 1));
        switch (rnd.bounded(11)) {
        case 0:   // cut
            rtf.truncate(at);
            break;
        case 1: {   // deep nesting, closed or not
            const int depth = 1 + int(rnd.bounded(30000));
            QByteArray open(depth, '{');
            if (rnd.bounded(2))
                open.replace("{", "{\\b ");
            rtf.insert(at, open + (rnd.bounded(2) ? QByteArray(depth, '}') : QByteArray()));
            break;
        }
        case 2: {   // a control word with a huge or odd number
            QByteArray w = QByteArray("\\") + Words[rnd.bounded(int(std::size(Words)))]
                           + Numbers[rnd.bounded(int(std::size(Numbers)))];
            rtf.insert(at, w + (rnd.bounded(2) ? " " : ""));
            break;
        }
        case 3:   // invalid bytes
            for (int i = 0, n = 1 + int(rnd.bounded(16)); i < n; ++i)
                rtf.insert(at, char(0x80 + rnd.bounded(128)));
            break;
        case 4:   // NUL
            if (at < rtf.size() && rnd.bounded(2))
                rtf[at] = '\0';
            else
                rtf.insert(at, '\0');
            break;
        case 5:
            rtf.remove(at, 1 + int(rnd.bounded(64)));
            break;
        case 6:   // a span repeated
            rtf.insert(at, rtf.mid(at, int(rnd.bounded(200))).repeated(1 + int(rnd.bounded(50))));
            break;
        case 7: {   // a span of another sample
            const QByteArray& other = samples[rnd.bounded(int(samples.size()))];
            const int from = int(rnd.bounded(int(other.size())));
            rtf.insert(at, other.mid(from, int(rnd.bounded(400))));
            break;
        }
        case 8: {   // a structural byte
            const char specials[] = {'{', '}', '\\', ';', ' ', '\'', '*', '-', '0'};
            if (at < rtf.size())
                rtf[at] = specials[rnd.bounded(int(sizeof specials))];
            break;
        }
        case 9:   // a random byte
            if (at < rtf.size())
                rtf[at] = char(rnd.bounded(256));
            break;
        default: {   // a control word with a small number
            QByteArray w = QByteArray("\\") + Words[rnd.bounded(int(std::size(Words)))];
            if (rnd.bounded(2))
                w += QByteArray::number(int(rnd.bounded(3000)) - 100);
            rtf.insert(at, w + " ");
            break;
        }
        }
    }
    return rtf;
}

// What a reading built, measured against its input.
struct Built {
    qint64 characters = 0;
    qint64 tableCells = 0;
    qint64 pictures = 0;
    qint64 picturePixels = 0;
};

Built Measure(const QTextDocument& doc)
{
    Built b;
    b.characters = doc.characterCount();
    for (QTextFrame* frame : doc.rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(frame))
            b.tableCells += qint64(t->rows()) * t->columns();
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()) {
                ++b.pictures;
                const QImage img = doc.resource(QTextDocument::ImageResource,
                                                QUrl(it.fragment().charFormat().toImageFormat().name()))
                                       .value<QImage>();
                b.picturePixels += qint64(img.width()) * img.height();
            }
    return b;
}

// Peak resident memory of the process, kB (Linux).
qint64 PeakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Reads one input into the view and checks the bounds; the failure text names the input.
void ReadBounded(TfrmMedInfo& view, const QByteArray& rtf, const std::string& name)
{
    SCOPED_TRACE(name);
    const kel::test::FuzzWork work;
    try {
        ReadRichOrPlain(rtf, view.MedInfo->document());
        view.MedInfo->document()->documentLayout()->documentSize();
    } catch (const std::exception& e) {
        FAIL() << "threw " << e.what();
    } catch (...) {
        FAIL() << "threw";
    }
    const std::string over = work.Overrun(rtf.size());
    EXPECT_TRUE(over.empty()) << over;
    const Built b = Measure(*view.MedInfo->document());
    EXPECT_LE(b.characters, rtf.size() + 2);
    EXPECT_LE(b.tableCells, rtf.size());   // a cell takes at least "\cell"; padding at most doubles them
    EXPECT_LE(b.picturePixels, RtfMaxPicturePixels);
}

constexpr quint64 FirstSeed = 20261215;
constexpr int Inputs = 1500;

TEST(RtfReaderFuzz, SeededMutationsOfTheSamples)
{
    const QList<QByteArray> samples = Samples();
    ASSERT_GE(samples.size(), 4);
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false"));   // broken pictures are expected
    TfrmMedInfo view;
    const qint64 peakBefore = PeakKb();
    const quint64 first = kel::test::FuzzSeed(FirstSeed);
    const int runs = kel::test::FuzzCount(Inputs);
    for (int i = 0; i < runs; ++i) {
        const quint64 seed = first + quint64(i);
        ReadBounded(view, Mutate(samples, seed), kel::test::FuzzRepeat(seed) + " KEL_FUZZ_COUNT=1");
        if (HasFailure())
            break;   // the first failing seed is the one to look at
    }
    // The view keeps only the last document: what the readings used is given back.
    std::printf("peak memory grew by %lld kB\n", (long long)(PeakKb() - peakBefore));
    EXPECT_LT(PeakKb() - peakBefore, 256 * 1024) << "peak memory grew by kB";
}

// Texts made to hurt a reader: each stays within the same bounds.
TEST(RtfReaderFuzz, HandMadeHostileTexts)
{
    auto repeat = [](const QByteArray& unit, int n) { return unit.repeated(n); };
    // A PNG header that claims 60000 x 60000 pixels, with no data behind it.
    const QByteArray bigPng = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"
                                                  "0000ea600000ea600806000000")
                              + QByteArray(4, '\0');
    struct Case {
        const char* name;
        QByteArray rtf;
    };
    const Case cases[] = {
        {"deep groups", "{\\rtf1 " + QByteArray(200000, '{') + "x"},
        {"deep pictures", "{\\rtf1 " + repeat("{\\pict\\pngblip ", 50000) + "89504e47"},
        {"one row of many cells", "{\\rtf1 \\trowd" + repeat("\\cellx100", 5000) + repeat("\\intbl a\\cell", 5000) + "\\row}"},
        {"many rows of one cell after a wide one",
         "{\\rtf1 " + repeat("\\cell", 63) + "\\row" + repeat("\\intbl\\cell\\row", 5000) + "}"},
        {"spanning rows between full ones",
         "{\\rtf1 " + repeat("\\trowd\\cellx3000\\intbl h\\cell\\row\\trowd\\cellx1000\\cellx2000\\cellx3000\\intbl a\\cell b\\cell c\\cell\\row", 3000) + "}"},
        {"cells merged down a long table",
         "{\\rtf1 \\trowd\\clvmgf\\cellx1000\\clvmgf\\cellx2000\\pard\\intbl a\\cell b\\cell\\row"
             + repeat("\\trowd\\clvmrg\\cellx1000\\clvmrg\\cellx2000\\pard\\intbl a\\cell b\\cell\\row", 5000) + "}"},
        {"shaded cells of a long table",
         "{\\rtf1 {\\colortbl;\\red1\\green2\\blue3;}"
             + repeat("\\trowd\\clcbpat1\\cellx1000\\clcbpat1\\cellx2000\\pard\\intbl\\cbpat1 a\\cell b\\cell\\row", 5000) + "}"},
        {"cells that never end a row", "{\\rtf1 " + repeat("\\intbl x\\cell", 8000) + "}"},
        {"rows without cells", "{\\rtf1 " + repeat("\\trowd\\cellx1000\\cellx2000\\row", 5000) + "}"},
        {"huge cell edges", "{\\rtf1 \\trowd\\cellx99999999999\\cellx-99999999999 a\\cell b\\cell\\row}"},
        {"a picture claiming 60000 x 60000", "{\\rtf1 {\\pict\\pngblip " + bigPng.toHex() + "}}"},
        {"a picture's binary length beyond the text", "{\\rtf1 {\\pict\\pngblip\\bin999999999999 abc}}"},
        {"picture scales and goals huge", "{\\rtf1 {\\pict\\pngblip\\picscalex99999999\\picwgoal2147483647 00}}"},
        {"many list markers", "{\\rtf1 " + repeat("{\\listtext 1.\\tab}\\ls1 x\\par ", 5000) + "}"},
        {"markers counting past any style", "{\\rtf1 " + repeat("{\\pntext 999999999.\\tab}x\\par ", 5000) + "}"},
        {"a colour table of many entries", "{\\rtf1 {\\colortbl" + repeat(";\\red1", 100000) + "}\\cf99999 x}"},
        {"a font table of many fonts", "{\\rtf1 {\\fonttbl" + repeat("{\\f1 Symbol;}", 20000) + "}\\f1 \\'b7}"},
        {"huge sizes and indents", "{\\rtf1 \\fs2147483647\\li-2147483648\\fi99999999999 x\\par}"},
        {"unicode stand-ins everywhere", "{\\rtf1 \\uc10 " + repeat("\\u-1\\u65535\\u55296", 5000) + "}"},
        {"NUL and invalid bytes", "{\\rtf1 " + repeat(QByteArray("\0\xff\x80\\'\0\\\0", 8), 5000) + "}"},
        {"nested tables", "{\\rtf1 " + repeat("\\intbl\\itap2 a\\nestcell{\\*\\nesttableprops\\trowd\\cellx10\\nestrow}", 5000)
                              + "\\cell\\row}"},
    };
    TfrmMedInfo view;
    for (const Case& c : cases)
        ReadBounded(view, c.rtf, c.name);
}

} // namespace
} // namespace kel::pos::test
