// The grid filter applied locally to generated goods rows, against a plain C++ loop over the
// same rows that reads the same values and tests the same predicate with the least work (no
// allocation per row, the text read where it is stored, money as its scaled integer):
//   text: [Название] = 'анальгин*' И [Цена] > 100   (the dataset's filter text)
//   tree: [Цена] * [Кол-во] - 100 > 1000             (evaluated row by row)
// Target: each at most 1.5 times the loop.
#include "BenchMain.h"

#include "foundation/db/MemTable.h"
#include "foundation/db/Variants.h"
#include "uiframework/filter/CustomFilter.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <cstdio>
#include <functional>
#include <utility>

using namespace kel::pos;

namespace {

constexpr qint64 kMoneyUnit = 10000;   // Money's raw value of one rouble

// The best of fifteen runs of each body, in milliseconds, the two taking turns so that a
// passing disturbance of the machine meets both alike.
std::pair<double, double> BestMs(const std::function<void()>& first, const std::function<void()>& second)
{
    double best[2] = {1e30, 1e30};
    for (int i = 0; i < 15; ++i) {
        for (int k = 0; k < 2; ++k) {
            QElapsedTimer t;
            t.start();
            (k == 0 ? first : second)();
            best[k] = std::min(best[k], t.nsecsElapsed() / 1e6);
        }
    }
    return {best[0], best[1]};
}

int Run(qint64 rows)
{
    static const char16_t* const kNames[] = {u"Анальгин", u"Аспирин", u"Но-шпа", u"Анальгин-Ультра", u"Цитрамон", u"Парацетамол"};
    TMemTable goods;
    goods.AddField(QStringLiteral("MED_ID"), ftInteger)->SetDisplayLabel(QStringLiteral("Ид"));
    goods.AddField(QStringLiteral("MED_NAME"), ftString, 100)->SetDisplayLabel(QStringLiteral("Название"));
    goods.AddField(QStringLiteral("PRICE"), ftBCD)->SetDisplayLabel(QStringLiteral("Цена"));
    goods.AddField(QStringLiteral("QTTY"), ftInteger)->SetDisplayLabel(QStringLiteral("Кол-во"));
    goods.Open();
    for (qint64 i = 0; i < rows; ++i) {
        const QString name = QString::fromUtf16(kNames[i % 6]) + u' ' + QString::number(i % 97);
        const kel::Money price = kel::Money::fromDouble(double((i * 37) % 40000) / 100.0);
        goods.AppendRecord({int(i + 1), name, VarFromMoney(price), int((i * 13) % 50)});
    }
    TField* name = goods.FBN(u"MED_NAME");
    TField* price = goods.FBN(u"PRICE");
    TField* qtty = goods.FBN(u"QTTY");

    TCustomFilter filter;
    filter.SetDataSet(&goods);
    filter.OnApply = [&goods](TCustomFilter& f, bool state) { ApplyLocalFilter(f, goods, state); };

    struct Measure {
        const char* what;
        QString text;
        std::function<bool(int row)> plain;
    } measures[] = {
        {"text", QStringLiteral("[Название] = 'анальгин*' И [Цена] > 100"),
         [&](int row) {
             // The least work: the stored text read in place, money as its scaled integer.
             const QVariant n = goods.ValueAt(row, name);
             if (n.typeId() != QMetaType::QString
                 || !QStringView(*static_cast<const QString*>(n.constData())).startsWith(u"АНАЛЬГИН", Qt::CaseInsensitive))
                 return false;
             const QVariant p = goods.ValueAt(row, price);
             return !VarIsNull(p) && VarToMoney(p).raw() > 100 * kMoneyUnit;
         }},
        {"tree", QStringLiteral("[Цена] * [Кол-во] - 100 > 1000"),
         [&](int row) {
             // Price times quantity less 100 above 1000, in scaled integers.
             const QVariant p = goods.ValueAt(row, price), q = goods.ValueAt(row, qtty);
             return !VarIsNull(p) && !VarIsNull(q) && VarToMoney(p).raw() * q.toLongLong() - 100 * kMoneyUnit > 1000 * kMoneyUnit;
         }},
    };
    bool allWithin = true;
    for (const Measure& m : measures) {
        filter.SetSource(m.text);
        if (std::strcmp(m.what, "tree") == 0 && !filter.HasCalc())
            throw std::runtime_error("the arithmetic filter is not evaluated row by row");
        int filtered = 0;
        int counted = 0;
        goods.SetFiltered(false);
        const int total = goods.RecordCount();
        // The filter is switched on and off again (as before: both rebuilds of the view are
        // timed), and the loop walks the unfiltered rows.
        const auto [filterMs, loopMs] = BestMs(
            [&] {
                goods.SetFiltered(true);
                filtered = goods.RecordCount();
                goods.SetFiltered(false);
            },
            [&] {
                counted = 0;
                for (int row = 0; row < total; ++row)
                    counted += m.plain(row) ? 1 : 0;
            });
        if (counted != filtered)
            throw std::runtime_error("the filter and the loop select different rows");
        const double ratio = filterMs / loopMs;
        allWithin = allWithin && ratio <= 1.5;
        std::printf("%-4s %-48s rows %lld selected %d: filter %.1f ms, loop %.1f ms, ratio %.2f%s\n", m.what,
                    m.text.toUtf8().constData(), static_cast<long long>(rows), filtered, filterMs, loopMs, ratio,
                    ratio <= 1.5 ? "" : "  (over the 1.5x target)");
        filter.SetSource(QString());
    }
    return allWithin ? 0 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    return kel::bench::runWithRows(argc, argv, "The grid filter applied locally, against a plain loop.", 100000,
                                   5000000, Run);
}
