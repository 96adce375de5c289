#pragma once
// Seeded mutations of service replies for the readers' fuzz tests: truncations, changed and
// inserted bytes (NUL, invalid UTF-8, control characters), spans deleted or repeated, values
// swapped for other types and for huge or fractional numbers, keys written in another case or
// twice, deep nesting, long texts, pieces of two replies spliced. Each reader's test feeds a fixed
// number of inputs from a fixed seed and asserts: no crash, no exception but the reader's own,
// bounded work per input (FuzzWork: the thread's CPU time by the input's size) and a bounded
// address space (a reader that grows past it meets std::bad_alloc, which fails the test like any
// foreign exception).
//
//   KEL_FUZZ_SEED=12345 KEL_FUZZ_COUNT=200000 ./test_pos_loyalty_fuzz_sailplay   // a longer run by hand
//   KEL_FUZZ_RANDOM=1 KEL_FUZZ_COUNT=200000 ./test_pos_loyalty_fuzz_sailplay      // from a fresh seed
// (the seed and count of a run: FuzzSeed.h).
//
//   kel::test::RunReplyFuzz(corpus, 62, 400, [](const QByteArray& reply) {
//       try { Read(reply); } catch (const EJsonError&) {}   // the reader's own error is fine
//   });
#include "FuzzSeed.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <typeinfo>

namespace kel::test {

class ReplyMutator {
public:
    explicit ReplyMutator(quint64 seed) : rng_(seed) {}

    QByteArray mutate(const QByteArray& seed, const QList<QByteArray>& corpus)
    {
        QByteArray s = seed;
        const int steps = 1 + int(rng_.bounded(3));
        for (int k = 0; k < steps; ++k)
            s = step(s, corpus);
        return s;
    }

private:
    int pick(int n) { return n <= 0 ? 0 : int(rng_.bounded(n)); }
    qsizetype pos(const QByteArray& s) { return s.isEmpty() ? 0 : qsizetype(rng_.bounded(quint32(s.size() + 1))); }

    QByteArray step(QByteArray s, const QList<QByteArray>& corpus)
    {
        static const QByteArray odd[] = {QByteArray(1, '\0'), "\xff", "\xc3\x28", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                                         "\x08", "\x1b", "\r", "\"", "\\", "<", "&", "]]>", "\xef\xbb\xbf"};
        static const QByteArray values[] = {"3000000000", "-3000000000", "1.5", "1e400", "-0", "null", "true",
                                            "\"x\"", "{}", "[]", "[null]", "\"\"", "99999999999999999999999",
                                            "\"3000000000\"", "0", "-1", "{\"a\":{}}"};
        switch (pick(13)) {
        case 0:   // cut
            return s.left(pos(s));
        case 1: {   // a byte changed
            if (s.isEmpty())
                return s;
            s[pos(s) % s.size()] = char(rng_.bounded(256));
            return s;
        }
        case 2:   // an odd sequence put in
            return s.insert(pos(s), odd[pick(std::size(odd))]);
        case 3: {   // a span removed
            const qsizetype at = pos(s);
            return s.remove(at, pick(64));
        }
        case 4: {   // a span repeated
            const qsizetype at = pos(s);
            const QByteArray span = s.mid(at, 1 + pick(80));
            return s.insert(pos(s), span.repeated(1 + pick(4)));
        }
        case 5: {   // a number or a quoted value swapped for another kind of value
            static const QRegularExpression token(QStringLiteral(R"re(-?\d+(\.\d+)?|"[^"\\]{0,40}"|true|false|null)re"));
            return replaceMatch(s, token, values[pick(std::size(values))]);
        }
        case 6: {   // a key written in another case, or written twice in two cases
            static const QRegularExpression key(QStringLiteral(R"re("([A-Za-z_]\w*)"\s*:)re"));
            const QList<QRegularExpressionMatch> all = matches(s, key);
            if (all.isEmpty())
                return s;
            const QRegularExpressionMatch m = all[pick(int(all.size()))];
            QByteArray other = m.captured(1).toUpper().toUtf8();
            if (pick(2))
                return s.replace(m.capturedStart(1), m.capturedLength(1), other);
            // "key": value -> "KEY": 1, "key": value
            return s.insert(m.capturedStart(0), "\"" + other + "\": " + values[pick(std::size(values))] + ", ");
        }
        case 7: {   // deep nesting
            const int depth = 1 + pick(20000);
            const qsizetype at = pos(s);
            if (s.startsWith('{') || s.startsWith('['))
                return s.insert(at, QByteArray("[").repeated(depth) + "1" + QByteArray("]").repeated(depth));
            return s.insert(at, QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth));
        }
        case 8:   // a long text
            return s.insert(pos(s), QByteArray(1 + pick(50000), 'x'));
        case 9: {   // spliced with another reply
            const QByteArray& other = corpus[pick(int(corpus.size()))];
            return s.left(pos(s)) + other.mid(pos(other));
        }
        case 10: {   // an element or object repeated many times
            static const QRegularExpression element(QStringLiteral(R"re(<(\w+:)?\w+[^<>]*>[^<>]*</[^<>]+>|\{[^{}]*\})re"));
            const QList<QRegularExpressionMatch> all = matches(s, element);
            if (all.isEmpty())
                return s;
            const QRegularExpressionMatch m = all[pick(int(all.size()))];
            QByteArray copy = m.captured(0).toUtf8();
            if (copy.startsWith('{'))
                copy = "," + copy;
            return s.insert(m.capturedEnd(0), copy.repeated(1 + pick(500)));
        }
        case 11: {   // an id or href pointed elsewhere
            static const QRegularExpression ref(QStringLiteral(R"re((href|id)="#?([^"]*)")re"));
            const QList<QRegularExpressionMatch> all = matches(s, ref);
            if (all.isEmpty())
                return s;
            const QRegularExpressionMatch m = all[pick(int(all.size()))];
            static const QByteArray targets[] = {"1", "2", "", "#", "x", "#1"};
            return s.replace(m.capturedStart(2), m.capturedLength(2), targets[pick(std::size(targets))]);
        }
        default:   // a character set to NUL
            if (!s.isEmpty())
                s[pos(s) % s.size()] = '\0';
            return s;
        }
    }

    static QList<QRegularExpressionMatch> matches(const QByteArray& s, const QRegularExpression& re)
    {
        QList<QRegularExpressionMatch> out;
        if (s.size() > 20000)
            return out;   // the patterns are for the replies' own shapes, not for what mutation grew
        // Offsets below are byte offsets: only ASCII-safe texts are searched.
        const QString text = QString::fromLatin1(s);
        auto it = re.globalMatch(text);
        while (it.hasNext() && out.size() < 2000)
            out << it.next();
        return out;
    }
    QByteArray replaceMatch(QByteArray s, const QRegularExpression& re, const QByteArray& with)
    {
        const QList<QRegularExpressionMatch> all = matches(s, re);
        if (all.isEmpty())
            return s;
        const QRegularExpressionMatch m = all[pick(int(all.size()))];
        return s.replace(m.capturedStart(0), m.capturedLength(0), with);
    }

    QRandomGenerator64 rng_;
};

// The address space this process uses now, in bytes (0 when unknown).
inline qint64 FuzzAddressSpace()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().split(' ').value(0).toLongLong() * 4096;
}

// Holds the address space to what it is now plus room while a run lasts.
class FuzzMemoryBound {
public:
    explicit FuzzMemoryBound(qint64 room)
    {
        getrlimit(RLIMIT_AS, &old_);
        const qint64 now = FuzzAddressSpace();
        if (now <= 0)
            return;
        rlimit bound = old_;
        bound.rlim_cur = rlim_t(now + room);
        if (old_.rlim_max != RLIM_INFINITY && bound.rlim_cur > old_.rlim_max)
            bound.rlim_cur = old_.rlim_max;
        active_ = setrlimit(RLIMIT_AS, &bound) == 0;
    }
    ~FuzzMemoryBound()
    {
        if (active_)
            setrlimit(RLIMIT_AS, &old_);
    }
    FuzzMemoryBound(const FuzzMemoryBound&) = delete;
    FuzzMemoryBound& operator=(const FuzzMemoryBound&) = delete;

private:
    rlimit old_{};
    bool active_ = false;
};

struct FuzzLimits {
    qint64 addressRoom = qint64(1536) << 20;   // 1.5 GB above what the process holds at the start
};

// Feeds the corpus itself, then count mutations of it, to read. read returns normally or throws
// the reader's own error (which it catches itself); anything else that comes out fails the test
// with the seed and the input's number, so the input can be made again by hand.
inline void RunReplyFuzz(const QList<QByteArray>& corpus, quint64 fixedSeed, int fixedCount,
                         const std::function<void(const QByteArray&)>& read, FuzzLimits limits = {})
{
    ASSERT_FALSE(corpus.isEmpty());
    const quint64 seed = FuzzSeed(fixedSeed);   // KEL_FUZZ_SEED, KEL_FUZZ_RANDOM
    const int count = FuzzCount(fixedCount);
    ReplyMutator mutator(seed);
    QRandomGenerator64 choose(seed ^ 0x9e3779b97f4a7c15ULL);
    FuzzMemoryBound bound(limits.addressRoom);
    QElapsedTimer total;
    total.start();
    double peak = 0;   // the largest share of its bound an input took
    for (int n = -int(corpus.size()); n < count; ++n) {
        const QByteArray input = n < 0 ? corpus[corpus.size() + n]
                                       : mutator.mutate(corpus[int(choose.bounded(quint32(corpus.size())))], corpus);
        const FuzzWork work;
        try {
            read(input);
        } catch (const std::exception& e) {
            ADD_FAILURE() << FuzzRepeat(seed) << " input " << n << ": foreign exception " << typeid(e).name() << ": "
                          << e.what() << "\n  input: " << input.left(300).toPercentEncoding(" {}[]\":,<>/=").toStdString();
            return;
        } catch (...) {
            ADD_FAILURE() << FuzzRepeat(seed) << " input " << n << ": foreign exception";
            return;
        }
        peak = std::max(peak, work.SpentMs() / FuzzWork::AllowedMs(input.size()));
        if (const std::string over = work.Overrun(input.size()); !over.empty()) {
            ADD_FAILURE() << FuzzRepeat(seed) << " input " << n << ": " << over;
            return;
        }
    }
    ::testing::Test::RecordProperty("fuzz_seed", std::to_string(seed));
    ::testing::Test::RecordProperty("fuzz_inputs", count);
    ::testing::Test::RecordProperty("fuzz_ms", int(total.elapsed()));
    ::testing::Test::RecordProperty("fuzz_work_peak_percent", int(peak * 100));
}

} // namespace kel::test
