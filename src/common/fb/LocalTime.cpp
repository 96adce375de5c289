#include "LocalTime.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include <stdlib.h>

namespace kel::fb {

void pinLocalTimeZone()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!::getenv("TZ"))
            ::setenv("TZ", ":/etc/localtime", 0);
    });
}

namespace {

// How Qt keeps a local QDateTime whose milliseconds fit: one machine word, the local
// milliseconds since 1970 above a status byte (bit 0 set: "kept in the word"). The status holds
// the validity, the kind of time (local) and the DST flag. Each status byte used here is taken
// from a value Qt built, and the layout is checked against that value before it is used: should
// a Qt build keep it otherwise, every value is built by Qt.
static_assert(sizeof(QDateTime) == sizeof(quintptr) && sizeof(quintptr) == 8,
              "a QDateTime is expected to be one 64-bit word");
constexpr quintptr kShortData = 0x01;

quintptr bitsOf(const QDateTime& v)
{
    quintptr bits;
    std::memcpy(&bits, static_cast<const void*>(&v), sizeof bits);
    return bits;
}

QDateTime fromBits(quintptr bits)
{
    QDateTime v; // a default QDateTime is kept in the word too: nothing to release
    std::memcpy(static_cast<void*>(&v), &bits, sizeof bits);
    return v;
}

constexpr std::int64_t kMsPerDay = 86400000;
constexpr std::int64_t kSecPerDay = 86400;
constexpr std::int64_t kEpochJulianDay = 2440588;       // 1970-01-01
constexpr std::int64_t kQtTimeTMax = 2145916799;        // 2037-12-31 23:59:59 UTC
// Qt converts local times with mktime alone only between these (local milliseconds); around
// 1970 and from the end of 2037 on it has rules of its own, so those values are left to Qt.
constexpr std::int64_t kLearnFrom = 2 * kMsPerDay;
constexpr std::int64_t kLearnTo = (kQtTimeTMax - 2 * kSecPerDay) * 1000;
// A stretch ends this far inside the offset it was learnt in: a change of offset can make
// local times up to 26 hours (UTC-12 to UTC+14) around it skipped or repeated.
constexpr std::int64_t kMargin = 2 * kMsPerDay;
// The zone is probed hourly, up to this far either way of a value: no zone changes its offset
// or DST flag and back again within an hour.
constexpr std::int64_t kProbeStep = 3600;
constexpr std::int64_t kProbeReach = 200 * kSecPerDay;
// Around a change, values are left to Qt for this far either way before learning is tried again.
constexpr std::int64_t kNearChange = 3 * kMsPerDay;
constexpr std::size_t kMaxStretches = 512;
constexpr std::int64_t kJulianDayLimit = 1000000000;  // local milliseconds stay far from overflow

struct ZoneState {
    long offset = 0;   // seconds east of UTC
    int dst = 0;
    bool ok = false;
    friend bool operator==(const ZoneState&, const ZoneState&) = default;
};

ZoneState zoneAt(std::int64_t utcSeconds)
{
    const std::time_t t = static_cast<std::time_t>(utcSeconds);
    std::tm tm{};
    if (!::localtime_r(&t, &tm))
        return {};
    return {tm.tm_gmtoff, tm.tm_isdst > 0 ? 1 : tm.tm_isdst, true};
}

// Local milliseconds [from, to) built with status, or (status 0) left to Qt.
struct Stretch {
    std::int64_t from = 0, to = 0;
    quintptr status = 0;
};

class ZoneStretches {
public:
    QDateTime build(std::int64_t julianDay, int msecsOfDay)
    {
        const std::int64_t local = (julianDay - kEpochJulianDay) * kMsPerDay + msecsOfDay;
        if (m_last < m_stretches.size()) {
            const Stretch& s = m_stretches[m_last];
            if (local >= s.from && local < s.to)
                return make(s, local, julianDay, msecsOfDay);
        }
        for (std::size_t i = 0; i < m_stretches.size(); ++i) {
            const Stretch& s = m_stretches[i];
            if (local >= s.from && local < s.to) {
                m_last = i;
                return make(s, local, julianDay, msecsOfDay);
            }
        }
        const QDateTime v = byQt(julianDay, msecsOfDay);
        if (local >= kLearnFrom && local < kLearnTo && !m_layoutDiffers)
            learn(v, local);
        return v;
    }

    std::size_t learnt() const
    {
        return std::size_t(std::count_if(m_stretches.begin(), m_stretches.end(), [](const Stretch& s) { return s.status != 0; }));
    }

private:
    static QDateTime byQt(std::int64_t julianDay, int msecsOfDay)
    {
        return QDateTime(QDate::fromJulianDay(julianDay), QTime::fromMSecsSinceStartOfDay(msecsOfDay), Qt::LocalTime);
    }

    static QDateTime make(const Stretch& s, std::int64_t local, std::int64_t julianDay, int msecsOfDay)
    {
        if (!s.status)
            return byQt(julianDay, msecsOfDay);
        return fromBits((quintptr(local) << 8) | s.status);
    }

    void add(Stretch s)
    {
        if (m_stretches.size() >= kMaxStretches)
            m_stretches.clear();
        m_stretches.push_back(s);
        m_last = m_stretches.size() - 1;
    }

    void leaveToQt(std::int64_t local) { add({local - kNearChange, local + kNearChange, 0}); }

    // The first second after utcSeconds (going by step, +1 or -1 hour) whose state differs,
    // or the last second probed when none within reach does; the flag tells which.
    static std::int64_t edge(std::int64_t utcSeconds, const ZoneState& state, std::int64_t step, bool& changed)
    {
        std::int64_t inside = utcSeconds;
        changed = false;
        for (std::int64_t probed = 0; probed < kProbeReach; probed += kProbeStep) {
            const std::int64_t next = inside + step;
            if (zoneAt(next) == state) {
                inside = next;
                continue;
            }
            // The state changes within (inside, next]: halve down to the second.
            std::int64_t outside = next;
            while (outside - inside > 1 || inside - outside > 1) {
                const std::int64_t mid = inside + (outside - inside) / 2;
                (zoneAt(mid) == state ? inside : outside) = mid;
            }
            changed = true;
            return outside;
        }
        return inside;
    }

    void learn(const QDateTime& v, std::int64_t local)
    {
        if (!v.isValid()) { // a skipped hour
            leaveToQt(local);
            return;
        }
        const quintptr bits = bitsOf(v);
        if (!(bits & kShortData) || std::int64_t(bits) >> 8 != local) {
            m_layoutDiffers = true;
            return;
        }
        const std::int64_t localSeconds = local >= 0 ? local / 1000 : (local - 999) / 1000;
        const std::int64_t utc = v.toSecsSinceEpoch();
        const ZoneState state = zoneAt(utc);
        if (!state.ok || localSeconds - utc != state.offset) {
            leaveToQt(local);
            return;
        }
        bool changedBefore = false, changedAfter = false;
        // [first, end) in UTC seconds: every second has this state.
        const std::int64_t before = edge(utc, state, -kProbeStep, changedBefore);
        const std::int64_t first = changedBefore ? before + 1 : before;
        const std::int64_t after = edge(utc, state, kProbeStep, changedAfter);
        const std::int64_t end = changedAfter ? after : after + 1;
        Stretch s;
        s.from = std::max(kLearnFrom, (first + state.offset) * 1000 + kMargin);
        s.to = std::min(kLearnTo, (end + state.offset) * 1000 - kMargin);
        s.status = bits & 0xFF;
        if (local < s.from || local >= s.to) {
            leaveToQt(local);
            return;
        }
        add(s);
    }

    std::vector<Stretch> m_stretches;
    std::size_t m_last = 0;
    bool m_layoutDiffers = false;
};

thread_local ZoneStretches t_stretches;

} // namespace

std::size_t learntLocalTimeStretches() { return t_stretches.learnt(); }

QDateTime localDateTime(std::int64_t julianDay, int msecsOfDay)
{
    if (msecsOfDay < 0 || msecsOfDay >= kMsPerDay || julianDay < -kJulianDayLimit || julianDay > kJulianDayLimit)
        return QDateTime(QDate::fromJulianDay(julianDay), QTime::fromMSecsSinceStartOfDay(msecsOfDay), Qt::LocalTime);
    return t_stretches.build(julianDay, msecsOfDay);
}

} // namespace kel::fb
