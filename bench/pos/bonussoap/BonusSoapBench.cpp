// The bonus server's reply reader (TBonusSoap::ReadReply, as the client calls it: the reply read
// once, a fault raised, the response element returned) on replies just under the 16 MB body
// limit, against a bare scan of the same bytes by QXmlStreamReader keeping nothing (fed 64 KB at a
// time, as the reader feeds it):
//   elements: a GetBonusSum2 answer holding 4 million <a/>
//   text:     one text node of 16 MB
//   blanks:   16 MB of blanks between two elements
//   attributes: 16 MB of many-attribute tags, each of 256 (the parser resolves a tag with work
//             that grows with the square of its attributes)
//   at the tag's bound: 16 MB of tags of 128 attributes each
//   prefixed: 16 MB of tags of 127 attributes each with the outermost prefix, under 127
//             declarations in scope (the parser resolves each through all of them)
//   prefixed attributes alone: 190,000 tags of four prefixed attributes under 127 declarations,
//             within every other bound (the tags' resolution alone refuses it)
//   prefixed elements: 16 MB of empty elements named with a prefix under 127 declarations, the
//             last of them to be compared among 122 of its length (the parser compares names of
//             one length character by character); the same with prefixes of 256 characters
//   comments: four comments of 4,190,000 characters (16 MB); processing instructions the same;
//             three such comments in the envelope's Header; one CDATA section of 4,190,000
//             characters; 16 MB of comments of 65,536 characters (each within its bound)
//   moves:    an honest GetBonusMovesN answer of --rows movements (read, not refused)
// For each: wall and CPU time of the reader (the best of five runs), and its peak resident memory above what the process held with the reply in hand (VmHWM, reset
// through /proc/self/clear_refs before each run).
// Target: a hostile reply refused within half the bare scan (it stops at the first budget it
// exceeds: 200,000 elements, 4 M characters of text, comments and instructions, 128 attributes
// in a start tag, 16,777,216 comparisons on the names of the whole reply, 65,536 characters of
// one comment, instruction or CDATA section); the honest
// one's ratio is printed, not judged
// (the reader keeps every element, the scan nothing).
#include "BenchMain.h"

#include "loyalty/kelbonus/BonusSoap.h"
#include "SoapReplyShapes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QXmlStreamReader>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace kel::pos;

namespace {

constexpr qsizetype BodyLimit = 16 * 1024 * 1024;

const QByteArray EnvelopeHead = R"(<?xml version="1.0" encoding="utf-8"?>
<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/">
<SOAP-ENV:Body SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">)";
const QByteArray EnvelopeTail = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

QByteArray Response(const QByteArray& operation, const QByteArray& inner)
{
    return EnvelopeHead + "<NS1:" + operation + "Response xmlns:NS1=\"urn:BonusServerIntf-IBonusServer\">" + inner + "</NS1:"
           + operation + "Response>" + EnvelopeTail;
}

// inner filled with piece up to the body limit.
QByteArray Filled(const QByteArray& before, const QByteArray& piece, const QByteArray& after)
{
    const qsizetype room = BodyLimit - Response("GetBonusSum2", before + after).size();
    return Response("GetBonusSum2", before + piece.repeated(room / piece.size()) + after);
}

// A start tag of count attributes, each name after prefix.
QByteArray ManyAttributes(int count, const QByteArray& prefix = {})
{
    QByteArray tag = "<a";
    for (int k = 0; k < count; ++k)
        tag += " " + prefix + "a" + QByteArray::number(k) + "=\"\"";
    return tag + "/>";
}

// An element declaring count prefixes of its own.
QByteArray Declaring(int count)
{
    QByteArray tag = "<d";
    for (int k = 0; k < count; ++k)
        tag += " xmlns:q" + QByteArray::number(k) + "=\"urn:kel:q\"";
    return tag + ">";
}

// A comment, processing instruction or CDATA section of length characters between open and close.
QByteArray Markup(const QByteArray& open, int length, const QByteArray& close) { return open + QByteArray(length, 'm') + close; }

// A GetBonusSum2 answer whose envelope carries header in a Header.
QByteArray InHeader(const QByteArray& header)
{
    QByteArray reply = Response("GetBonusSum2", "<return>1</return>");
    return reply.replace("<SOAP-ENV:Body", "<SOAP-ENV:Header>" + header + "</SOAP-ENV:Header><SOAP-ENV:Body");
}

QByteArray Moves(int count)
{
    QByteArray inner = "<return xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"NS2:TBonusMove[" + QByteArray::number(count) + "]\">";
    for (int k = 0; k < count; ++k)
        inner += "<item><Id xsi:type=\"xsd:long\">" + QByteArray::number(k + 1) + "</Id><CardID xsi:type=\"xsd:long\">6000000"
                 + QByteArray::number(k) + "</CardID><ExpireDate xsi:type=\"xsd:string\">01.01.2025 00:00:00</ExpireDate>"
                 "<ASum xsi:type=\"xsd:int\">-5</ASum><ADate xsi:type=\"xsd:string\">02.03.2024 11:12:13</ADate>"
                 "<PredID xsi:type=\"xsd:int\">1</PredID><NodeID xsi:type=\"xsd:int\">2</NodeID><DocID xsi:type=\"xsd:long\">77</DocID>"
                 "<TID xsi:type=\"xsd:long\">5000000000</TID><CreateTime xsi:type=\"xsd:string\"></CreateTime><DeleteTime xsi:nil=\"true\"/></item>";
    inner += "</return><LastID xsi:type=\"xsd:long\">5000000000</LastID>";
    return Response("GetBonusMovesN", inner);
}

qint64 StatusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

double CpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

struct Figure {
    double wallMs = 1e30;
    double cpuMs = 1e30;
    double peakMb = -1;   // above the resident size at the start
    QString outcome;
};

// The best wall and CPU time of five runs of body, each starting with what earlier runs freed
// given back to the system (so each pays for the memory it touches), and the highest peak.
Figure Measure(const std::function<QString()>& body)
{
    Figure f;
    for (int run = 0; run < 5; ++run) {
        malloc_trim(0);
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        const bool peakKnown = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        clear.close();
        const qint64 rssBefore = StatusKb("VmRSS:");
        const double cpu = CpuMs();
        QElapsedTimer t;
        t.start();
        f.outcome = body();
        f.wallMs = std::min(f.wallMs, t.nsecsElapsed() / 1e6);
        f.cpuMs = std::min(f.cpuMs, CpuMs() - cpu);
        if (peakKnown)
            f.peakMb = std::max(f.peakMb, (StatusKb("VmHWM:") - rssBefore) / 1024.0);
    }
    return f;
}

QString Read(const QByteArray& operation, const QByteArray& reply)
{
    try {
        const TSoapNode r = TBonusSoap::ReadReply(QString::fromLatin1(operation), reply);
        return QStringLiteral("read, %1 elements in the response").arg(r.Children.size());
    } catch (const Exception& e) {
        return QStringLiteral("refused: ") + e.message().left(160);
    }
}

// Every token of the reply, fed to the parser 64 KB at a time as the reader feeds it.
QString BareScan(const QByteArray& reply)
{
    QXmlStreamReader xml;
    qint64 tokens = 0;
    for (qsizetype fed = 0;;) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::Invalid && xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && fed < reply.size()) {
            xml.addData(reply.mid(fed, 64 * 1024));
            fed += 64 * 1024;
            continue;
        }
        if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument)
            break;
        ++tokens;
    }
    return QStringLiteral("%1 tokens").arg(tokens);
}

int Run(qint64 moves)
{
    const struct {
        const char* name;
        QByteArray operation;
        QByteArray reply;
        double target;   // reader / bare scan; 0: none
    } cases[] = {
        {"elements: 16 MB of <a/>", "GetBonusSum2", Filled("<return>1</return>", "<a/>", {}), 0.5},
        {"text: one text node of 16 MB", "GetBonusSum2", Filled("<return>", "x", "</return>"), 0.5},
        {"blanks: 16 MB of blanks", "GetBonusSum2", Filled("<return>1</return>", " ", "<UseSum>1</UseSum>"), 0.5},
        {"attributes: 16 MB of many-attribute tags", "GetBonusSum2", Filled("<return>1</return>", ManyAttributes(256), {}), 0.5},
        {"at the tag's bound: 16 MB of tags of 128 attributes", "GetBonusSum2", Filled("<return>1</return>", ManyAttributes(128), {}),
         0.5},
        // The envelope declares five prefixes: 122 more make 127 in scope.
        {"prefixed: 16 MB of tags of 127 prefixed attributes under 127 declarations", "GetBonusSum2",
         Filled("<return>1</return>" + Declaring(122), ManyAttributes(127, "SOAP-ENV:"), "</d>"), 0.5},
        {"prefixed attributes alone: 190,000 tags of four prefixed attributes under 127 declarations", "GetBonusSum2",
         Response("GetBonusSum2", "<return>1</return>" + Declaring(122) + ManyAttributes(4, "SOAP-ENV:").repeated(190000) + "</d>"),
         0.5},
        // The envelope's five and 122 more; the elements' prefix is the outermost of those of its length.
        {"prefixed elements: 16 MB of <p100:a/> under 127 declarations, 122 of prefixes of that length", "GetBonusSum2",
         Filled("<return>1</return>" + kel::test::DeclaringPrefixes(122, 4), "<" + kel::test::SameLengthPrefix(0, 4) + ":a/>", "</d>"), 0.5},
        {"long prefixes: 16 MB of elements of a 256-character prefix under 127 declarations, 122 of that length", "GetBonusSum2",
         Filled("<return>1</return>" + kel::test::DeclaringPrefixes(122, 256), "<" + kel::test::SameLengthPrefix(0, 256) + ":a/>", "</d>"), 0.5},
        {"comments: four of 4,190,000 characters (16 MB)", "GetBonusSum2",
         Response("GetBonusSum2", "<return>1</return>" + Markup("<!--", 4190000, "-->").repeated(4)), 0.5},
        {"processing instructions: four of 4,190,000 characters (16 MB)", "GetBonusSum2",
         Response("GetBonusSum2", "<return>1</return>" + Markup("<?kel ", 4190000, "?>").repeated(4)), 0.5},
        {"comments in the Header: three of 4,190,000 characters", "GetBonusSum2", InHeader(Markup("<!--", 4190000, "-->").repeated(3)),
         0.5},
        {"CDATA: one section of 4,190,000 characters", "GetBonusSum2",
         Response("GetBonusSum2", "<return>1</return><t><![CDATA[" + QByteArray(4190000, 'c') + "]]></t>"), 0.5},
        {"comments at their bound: 16 MB of comments of 65,536 characters", "GetBonusSum2",
         Filled("<return>1</return>", Markup("<!--", 65536, "-->"), {}), 0.5},
        {"moves: an honest GetBonusMovesN", "GetBonusMovesN", Moves(int(moves)), 0},
    };
    for (const auto& c : cases) {
        // The reader once on a small reply first: the libraries' first-use work out of the figures.
        Read(c.operation, c.reply.left(2000));
        const Figure reader = Measure([&] { return Read(c.operation, c.reply); });
        const Figure bare = Measure([&] { return BareScan(c.reply); });
        const double ratio = reader.wallMs / bare.wallMs;
        const QString judged = c.target <= 0 ? QStringLiteral("no target")
                                             : QStringLiteral("target %1: %2").arg(c.target).arg(ratio <= c.target ? "met" : "NOT met");
        // The reader's times to a tenth of a millisecond: a refusal at the first tag takes less than one.
        std::printf("%s (%.1f MB)\n  reader: %.1f ms wall, %.1f ms CPU, peak %.1f MB; %s\n  bare scan: %.0f ms wall, %.0f ms CPU, "
                    "peak %.1f MB; %s\n  ratio %.4f, %s\n",
                    c.name, c.reply.size() / 1048576.0, reader.wallMs, reader.cpuMs, reader.peakMb, qPrintable(reader.outcome),
                    bare.wallMs, bare.cpuMs, bare.peakMb, qPrintable(bare.outcome), ratio, qPrintable(judged));
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return kel::bench::runWithRows(argc, argv, "The bonus server's reply reader on 16 MB replies; --rows: movements of the honest one.",
                                   10000, 25000, Run);
}
