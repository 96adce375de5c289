/*
 * Creates a database from schema scripts and fills it with an invented pharmacy chain: reference
 * tables, a catalogue, departments with their assortment plans, and 91 days of deliveries and
 * sales. One Generator does the filling in a single transaction, and its steps must run in that
 * order, since each works on the vectors and ids left by the earlier ones. Goods and plan keys are
 * linked by their index in goods_ and keys_, departments by their number. All randomness comes
 * from one seeded engine, so adding, dropping or moving a draw changes everything generated after
 * it. While simulating trade it can also keep the figures a correct report should show, computed
 * apart from the SQL.
 */
#include "DemoPharmacy.h"

#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "fbscript/ScriptRunner.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

namespace kel::shortage {

namespace {

// ---- Catalogue vocabulary

enum FormSet : unsigned { Oral = 1, Liquid = 2, Topical = 4, Nasal = 8, Eye = 16, Inject = 32 };

// forms is a mask of FormSet bits and decides which kForms entries are combined with the
// substance. doses is not read in order: Form::dose_index picks from it, so the position of a dose
// matters. A substance with fewer than three doses repeats one.
struct Substance {
    const char16_t* name;
    int category;        // TRADEKIND child
    unsigned forms;
    const char16_t* doses[3];
};

// Consumer categories: roots 1..10, children 11.. (tk_id, root_id, name).
struct Category {
    int id;
    int root;
    const char16_t* name;
};
// Root 0 marks a top category and is stored as NULL. The roots stand before their children, so a
// parent row exists by the time a child names it.
constexpr Category kCategories[] = {
    {1, 0, u"Простуда и грипп"}, {2, 0, u"Обезболивающие"}, {3, 0, u"Сердце и сосуды"}, {4, 0, u"Пищеварение"},
    {5, 0, u"Аллергия"}, {6, 0, u"Антибиотики и противомикробные"}, {7, 0, u"Витамины и БАД"},
    {8, 0, u"Кожа и слизистые"}, {9, 0, u"Медицинские изделия"}, {10, 0, u"Гигиена"},
    {11, 1, u"Ср-ва от кашля"}, {12, 1, u"Капли д/носа"}, {13, 1, u"П/вирусные ср-ва"}, {14, 1, u"Ср-ва д/горла"},
    {15, 2, u"Нестероидные п/воспалительные"}, {16, 2, u"Спазмолитики"}, {17, 3, u"Гипотензивные ср-ва"},
    {18, 3, u"Ср-ва при стенокардии"}, {19, 3, u"Статины"}, {20, 4, u"Ферменты"}, {21, 4, u"Антациды и ИПП"},
    {22, 4, u"П/диарейные ср-ва"}, {23, 5, u"Антигистаминные ср-ва"}, {24, 6, u"Антибиотики системные"},
    {25, 6, u"П/грибковые ср-ва"}, {26, 6, u"Антисептики, р-ры д/наружного прим."}, {27, 7, u"Витамины"},
    {28, 7, u"Минералы"}, {29, 7, u"Аминокислоты"}, {30, 8, u"Мази и гели"}, {31, 9, u"Перевязочные ср-ва"},
    {32, 9, u"Приборы"}, {33, 10, u"Уход за полостью рта"},
};

// Liquid forms take dose 2, tablets and capsules doses 0 and 1, injections 1 and 2. A new entry
// needs its strengths placed accordingly: "120мг/5мл" of Парацетамол is third because the syrup
// looks there.
constexpr Substance kSubstances[] = {
    {u"Ибупрофен", 15, Oral | Liquid | Topical, {u"200мг", u"400мг", u"100мг/5мл"}},
    {u"Парацетамол", 15, Oral | Liquid, {u"500мг", u"200мг", u"120мг/5мл"}},
    {u"Диклофенак", 15, Oral | Topical | Inject, {u"50мг", u"100мг", u"1%"}},
    {u"Кетопрофен", 15, Oral | Topical, {u"100мг", u"150мг", u"2,5%"}},
    {u"Нимесулид", 15, Oral, {u"100мг", u"50мг", u"100мг"}},
    {u"Мелоксикам", 15, Oral | Inject, {u"7,5мг", u"15мг", u"10мг/мл"}},
    {u"Кеторолак", 15, Oral | Inject, {u"10мг", u"30мг/мл", u"10мг"}},
    {u"Дротаверин", 16, Oral | Inject, {u"40мг", u"80мг", u"20мг/мл"}},
    {u"Амброксол", 11, Oral | Liquid, {u"30мг", u"15мг/5мл", u"75мг"}},
    {u"Ацетилцистеин", 11, Oral | Liquid, {u"200мг", u"600мг", u"100мг"}},
    {u"Бромгексин", 11, Oral | Liquid, {u"8мг", u"4мг/5мл", u"8мг"}},
    {u"Ксилометазолин", 12, Nasal, {u"0,1%", u"0,05%", u"0,1%"}},
    {u"Нафазолин", 12, Nasal, {u"0,1%", u"0,05%", u"0,1%"}},
    {u"Оксиметазолин", 12, Nasal, {u"0,05%", u"0,025%", u"0,01%"}},
    {u"Умифеновир", 13, Oral, {u"100мг", u"200мг", u"50мг"}},
    {u"Ацикловир", 13, Oral | Topical, {u"200мг", u"400мг", u"5%"}},
    {u"Осельтамивир", 13, Oral, {u"75мг", u"45мг", u"30мг"}},
    {u"Хлоргексидин", 26, Topical | Liquid, {u"0,05%", u"0,5%", u"0,05%"}},
    {u"Мирамистин", 26, Topical | Liquid, {u"0,01%", u"0,01%", u"0,01%"}},
    {u"Повидон-йод", 26, Topical, {u"10%", u"1%", u"10%"}},
    {u"Бисопролол", 17, Oral, {u"5мг", u"10мг", u"2,5мг"}},
    {u"Эналаприл", 17, Oral, {u"10мг", u"20мг", u"5мг"}},
    {u"Лизиноприл", 17, Oral, {u"10мг", u"20мг", u"5мг"}},
    {u"Амлодипин", 17, Oral, {u"5мг", u"10мг", u"5мг"}},
    {u"Лозартан", 17, Oral, {u"50мг", u"100мг", u"25мг"}},
    {u"Индапамид", 17, Oral, {u"2,5мг", u"1,5мг", u"2,5мг"}},
    {u"Нитроглицерин", 18, Oral, {u"0,5мг", u"0,4мг/доза", u"0,5мг"}},
    {u"Изосорбида мононитрат", 18, Oral, {u"20мг", u"40мг", u"50мг"}},
    {u"Аторвастатин", 19, Oral, {u"10мг", u"20мг", u"40мг"}},
    {u"Розувастатин", 19, Oral, {u"10мг", u"20мг", u"5мг"}},
    {u"Симвастатин", 19, Oral, {u"20мг", u"40мг", u"10мг"}},
    {u"Панкреатин", 20, Oral, {u"25ЕД", u"10000ЕД", u"25000ЕД"}},
    {u"Омепразол", 21, Oral, {u"20мг", u"40мг", u"10мг"}},
    {u"Пантопразол", 21, Oral, {u"40мг", u"20мг", u"40мг"}},
    {u"Фамотидин", 21, Oral, {u"20мг", u"40мг", u"20мг"}},
    {u"Домперидон", 21, Oral, {u"10мг", u"10мг", u"1мг/мл"}},
    {u"Лоперамид", 22, Oral, {u"2мг", u"2мг", u"2мг"}},
    {u"Смектит диоктаэдрический", 22, Oral, {u"3г", u"3г", u"3г"}},
    {u"Лоратадин", 23, Oral | Liquid, {u"10мг", u"5мг/5мл", u"10мг"}},
    {u"Цетиризин", 23, Oral | Liquid, {u"10мг", u"10мг/мл", u"10мг"}},
    {u"Дезлоратадин", 23, Oral | Liquid, {u"5мг", u"0,5мг/мл", u"5мг"}},
    {u"Хлоропирамин", 23, Oral | Inject, {u"25мг", u"20мг/мл", u"25мг"}},
    {u"Амоксициллин", 24, Oral | Liquid, {u"500мг", u"1000мг", u"250мг/5мл"}},
    {u"Амоксициллин+Клавулановая к-та", 24, Oral, {u"500мг+125мг", u"875мг+125мг", u"250мг+125мг"}},
    {u"Азитромицин", 24, Oral, {u"500мг", u"250мг", u"125мг"}},
    {u"Кларитромицин", 24, Oral, {u"500мг", u"250мг", u"500мг"}},
    {u"Ципрофлоксацин", 24, Oral | Eye, {u"500мг", u"250мг", u"0,3%"}},
    {u"Левофлоксацин", 24, Oral | Eye, {u"500мг", u"750мг", u"0,5%"}},
    {u"Метронидазол", 24, Oral | Topical, {u"250мг", u"500мг", u"1%"}},
    {u"Флуконазол", 25, Oral, {u"150мг", u"50мг", u"100мг"}},
    {u"Клотримазол", 25, Topical, {u"1%", u"1%", u"1%"}},
    {u"Тербинафин", 25, Oral | Topical, {u"250мг", u"1%", u"250мг"}},
    {u"Аскорбиновая к-та", 27, Oral | Liquid, {u"50мг", u"500мг", u"100мг"}},
    {u"Колекальциферол", 27, Oral | Liquid, {u"1000МЕ", u"2000МЕ", u"15000МЕ/мл"}},
    {u"Фолиевая к-та", 27, Oral, {u"1мг", u"5мг", u"1мг"}},
    {u"Калия и магния аспарагинат", 28, Oral | Inject, {u"175мг+175мг", u"250мг+250мг", u"175мг+175мг"}},
    {u"Кальция карбонат+Колекальциферол", 28, Oral, {u"500мг+200МЕ", u"500мг+400МЕ", u"1250мг+200МЕ"}},
    {u"Глицин", 29, Oral, {u"100мг", u"250мг", u"100мг"}},
    {u"Декспантенол", 30, Topical, {u"5%", u"5%", u"5%"}},
    {u"Гепарин натрия", 30, Topical, {u"100ЕД/г", u"1000ЕД/г", u"100ЕД/г"}},
    {u"Бетаметазон", 30, Topical, {u"0,05%", u"0,1%", u"0,05%"}},
    {u"Тетрациклин", 30, Topical | Eye, {u"3%", u"1%", u"3%"}},
    {u"Тобрамицин", 24, Eye, {u"0,3%", u"0,3%", u"0,3%"}},
    {u"Таурин", 29, Eye, {u"4%", u"4%", u"4%"}},
    {u"Цефтриаксон", 24, Inject, {u"1г", u"0,5г", u"2г"}},
    {u"Лидокаин", 2, Inject | Topical, {u"20мг/мл", u"10%", u"2%"}},
    {u"Метамизол натрия", 2, Oral | Inject, {u"500мг", u"500мг/мл", u"500мг"}},
    {u"Ацетилсалициловая к-та", 18, Oral, {u"100мг", u"75мг", u"500мг"}},
    {u"Бензидамин", 14, Topical | Liquid, {u"0,15%", u"3мг", u"0,255мг/доза"}},
    {u"Гексэтидин", 14, Liquid, {u"0,1%", u"0,2%", u"0,1%"}},
};

// One form yields up to four names per substance, two doses by two packs. Equal entries in packs
// or dose_index mean fewer.
struct Form {
    unsigned set;
    const char16_t* text;
    const char16_t* packs[2];
    int dose_index[2];     // which doses of the substance suit the form
    int divisor;           // packs sold in parts (blisters, ampoules)
};
// A divisor of 10 or 5 makes stock and sales count in tenths or fifths of a pack; with 1 the pack
// is not split.
constexpr Form kForms[] = {
    {Oral, u"таб.", {u"№10", u"№20"}, {0, 1}, 1},
    {Oral, u"таб. п/о", {u"№30", u"№60"}, {0, 1}, 10},
    {Oral, u"капс.", {u"№14", u"№28"}, {0, 1}, 1},
    {Liquid, u"сироп", {u"100мл", u"200мл"}, {2, 2}, 1},
    {Liquid, u"р-р д/приема внутрь", {u"50мл", u"100мл"}, {2, 2}, 1},
    {Topical, u"гель д/наружн. прим.", {u"30г", u"50г"}, {2, 1}, 1},
    {Topical, u"мазь", {u"15г", u"30г"}, {2, 2}, 1},
    {Nasal, u"спрей наз.", {u"10мл", u"15мл"}, {0, 1}, 1},
    {Nasal, u"капли наз.", {u"10мл", u"10мл"}, {1, 1}, 1},
    {Eye, u"капли глазн.", {u"5мл", u"10мл"}, {2, 0}, 1},
    {Inject, u"р-р д/ин.", {u"амп. 2мл №5", u"амп. 1мл №10"}, {1, 2}, 5},
};

constexpr const char16_t* kMakers[] = {
    u"Акрихин", u"Озон", u"Вертекс", u"Фармстандарт", u"Тева", u"Гедеон Рихтер", u"Берлин-Хеми",
    u"КРКА", u"Сандоз", u"Канонфарма", u"Биохимик", u"Татхимфарм", u"Обновление", u"Хемофарм",
};

// kind is a KIND_ID written by references(); products use 2 to 5, while the substances get 1 in
// catalogue().
struct Product {
    const char16_t* name;
    int category;
    int kind;
    const char16_t* variants[3];
};
constexpr Product kProducts[] = {
    {u"Витамин D3 капс.", 27, 2, {u"1000МЕ №60", u"2000МЕ №30", u"5000МЕ №60"}},
    {u"Омега-3 капс.", 27, 2, {u"1000мг №30", u"500мг №60", u"1000мг №90"}},
    {u"Магний B6 таб.", 28, 2, {u"№30", u"№60", u"форте №30"}},
    {u"Мелатонин таб.", 29, 2, {u"3мг №20", u"3мг №40", u"1мг №30"}},
    {u"Гинкго билоба капс.", 29, 2, {u"40мг №30", u"80мг №30", u"120мг №60"}},
    {u"Цинк+Селен таб.", 28, 2, {u"№30", u"№60", u"№90"}},
    {u"Бинт марлевый стерильный", 31, 3, {u"5м х 10см", u"7м х 14см", u"5м х 7см"}},
    {u"Пластырь бактерицидный", 31, 3, {u"1,9х7,2см №10", u"2,5х7,2см №20", u"набор №24"}},
    {u"Салфетки спиртовые", 31, 3, {u"№20", u"№100", u"№200"}},
    {u"Шприц 3-комп.", 31, 3, {u"2мл", u"5мл", u"10мл"}},
    {u"Маска медицинская", 31, 3, {u"№10", u"№50", u"детская №10"}},
    {u"Термометр электронный", 32, 3, {u"гибкий наконечник", u"стандартный", u"инфракрасный"}},
    {u"Тонометр автоматический", 32, 3, {u"на плечо", u"на запястье", u"с адаптером"}},
    {u"Зубная паста", 33, 4, {u"отбеливающая 75мл", u"д/чувствительных зубов 75мл", u"детская 50мл"}},
    {u"Зубная щетка", 33, 4, {u"средняя", u"мягкая", u"детская"}},
    {u"Ополаскиватель д/полости рта", 33, 4, {u"250мл", u"500мл", u"д/десен 250мл"}},
    {u"Крем д/рук", 30, 5, {u"увлажняющий 75мл", u"питательный 50мл", u"защитный 75мл"}},
    {u"Бальзам д/губ", 30, 5, {u"гигиенический", u"с SPF 15", u"восстанавливающий"}},
};

constexpr const char16_t* kContracts[] = {
    u"Фармстандарт 2024/15", u"Озон МКТ-118", u"Вертекс 07-ДП", u"Сандоз СП-2024", u"КРКА Маркетинг", u"Тева 44/Р",
};

constexpr const char16_t* kStreets[] = {
    u"ул. Ленина, 12", u"пр. Мира, 45", u"ул. Гагарина, 3", u"ул. Советская, 27", u"ул. Пушкина, 8",
    u"пр. Победы, 101", u"ул. Садовая, 19", u"ул. Кирова, 54", u"ул. Молодежная, 6", u"ул. Лесная, 33",
};

QString S(const char16_t* s) { return QString::fromUtf16(s); }

// ---- The model the simulation works on

struct Good {
    std::int32_t med_id = 0;
    // Id of the Key the good belongs to; the same as med_id when that key is not a group.
    std::int32_t key = 0;
    QString name;
    int divisor = 1;
    std::int64_t markup_kop = 0;   // markup per pack in kopecks
};

// What a plan line refers to: either a single good sharing the key's id, or an analogue group
// whose own MEDICINE row stands above two to four goods with ids of their own.
struct Key {
    std::int32_t id = 0;
    QString name;
    bool group = false;
    std::vector<int> goods;        // indices into goods
    int kind = 1;
    int tk = 0;
    int tkr = 0;
};

// Deliveries are positive with a zero sum; sales are negative in both units and sum.
struct Line {
    int good;
    std::int64_t units;            // signed, in 1/divisor packs
    std::int64_t ratesum_kop;
};

// The day is compared first, so walking a map of these goes through the documents in date order
// and by type within a day.
struct DocKey {
    int day;                       // days after the first simulated day
    int doctype;
    bool operator<(const DocKey& o) const { return day != o.day ? day < o.day : doctype < o.doctype; }
};

constexpr int kHistory = 91;       // report_date - 90 .. report_date
// With 91 days of history these are days 57 to 90. The number must stay at 31 or more: the
// expected stock is kept per day for days 60 to 90, and merging documents inside that span would
// lose the daily movement.
constexpr int kDaily = 34;         // the newest days get one document per day and type

class Generator {
public:
    // Without a valid report date the current day is taken. The dates then move from run to run,
    // but the draws do not depend on them. The distributions and shuffle are not fixed by the C++
    // standard, so a seed repeats its data only with the same standard library.
    Generator(const fb::Attachment& att, const DemoPharmacyOptions& o)
        : att_(att), o_(o), rng_(o.seed), tr_(att, fb::TxOptions::snapshot())
    {
        R_ = o.report_date.isValid() ? o.report_date : QDate::currentDate();
        result_.report_date = R_;
    }

    // Works once per object: it commits tr_ and moves the result out. The statistics come after
    // the commit because they use a transaction of their own, which has to see the loaded rows.
    DemoPharmacy run()
    {
        references();
        catalogue();
        departments_and_plans();
        trade();
        tr_.commit();
        refresh_statistics();
        return std::move(result_);
    }

private:
    double uniform() { return std::uniform_real_distribution<double>(0, 1)(rng_); }
    // Both ends are included.
    int between(int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng_); }

    // Indexes made on empty tables know nothing of the data loaded since; a real database gets
    // its statistics from its maintenance, which the optimizer's plans depend on.
    void refresh_statistics()
    {
        // RDB$INDEX_NAME can come padded with blanks, hence the trim; the quotes keep a name's
        // case. A null system flag counts as a user index.
        fb::Transaction tr(att_);
        const auto indexes = tr.query(QStringLiteral(
            "select trim(RDB$INDEX_NAME) from RDB$INDICES where coalesce(RDB$SYSTEM_FLAG, 0) = 0"));
        for (const auto& row : indexes)
            tr.execute(QStringLiteral("set statistics index \"%1\"").arg(row[0].asString()));
        tr.commit();
    }

    // Prepares on tr_, the transaction that carries the whole load.
    fb::Statement prepare(const char* sql) { return fb::Statement(tr_, QString::fromUtf8(sql)); }

    // Writes the rows later steps refer to by fixed number: medicine kinds, categories, the
    // contract property and document types.
    void references()
    {
        // An existing node with this id gets the demo name instead of causing a key conflict.
        auto node = prepare("update or insert into NODES (NODE_ID, NODE_NAME) values (?, ?) matching (NODE_ID)");
        fb::Transaction& tr = tr_;
        const auto row = tr.query(QStringLiteral("select NODE_ID from ORGANIZATION"));
        // The node must carry the id ORGANIZATION already names; 1 is the fallback when that table
        // is empty.
        const int node_id = row.empty() ? 1 : row[0][0].asInt();
        node.execute(tr, {node_id, QStringLiteral("Аптечная сеть «Здоровье», центральный офис")});

        auto kind = prepare("insert into MEDKIND (KIND_ID, KIND_NAME, LOCKED) values (?, ?, ?)");
        const char16_t* kinds[] = {u"Лекарственные препараты", u"БАД", u"Медицинские изделия", u"Средства гигиены",
                                   u"Косметика", u"Архив (не используется)"};
        // Only the sixth kind is locked, and no generated good uses it.
        for (int i = 0; i < 6; ++i)
            kind.execute(tr, {i + 1, S(kinds[i]), i == 5 ? 1 : 0});

        auto tk = prepare("insert into TRADEKIND (TK_ID, ROOT_ID, ISROOT, TK_NAME) values (?, ?, ?, ?)");
        for (const auto& c : kCategories)
            tk.execute(tr, {c.id, c.root ? fb::Value(c.root) : fb::Value(), c.root ? 0 : 1, S(c.name)});

        auto prop = prepare("insert into PROPS (PROP_ID, PROP_NAME) values (?, ?)");
        prop.execute(tr, {kDemoContractPropId, QStringLiteral("Контракт")});
        prop.execute(tr, {1021, QStringLiteral("Производитель")});
        auto val = prepare("insert into PROPVALS (PROP_ID, VAL_STR) values (?, ?)");
        for (auto c : kContracts)
            val.execute(tr, {kDemoContractPropId, S(c)});

        // The simulation uses these same numbers: 1 for deliveries, 40, 16 and 6 for sales. A type
        // added there needs a row here.
        auto type = prepare("insert into DOCTYPES (DOCTYPE, TYPE_NAME) values (?, ?)");
        type.execute(tr, {1, QStringLiteral("Приходная накладная")});
        type.execute(tr, {6, QStringLiteral("Расходная накладная")});
        type.execute(tr, {16, QStringLiteral("Отпуск по рецепту")});
        type.execute(tr, {40, QStringLiteral("Кассовый чек")});
    }

    // A top category is its own root. That case occurs: Лидокаин is filed directly under 2, so it
    // gets 2 for both TK_ID and TKR_ID, while Ибупрофен under 15 also leads to 2. An unknown id
    // gives 0.
    int category_root(int tk) const
    {
        for (const auto& c : kCategories)
            if (c.id == tk)
                return c.root ? c.root : c.id;
        return 0;
    }

    // Builds a pool of candidate names, draws the wanted number from it, then turns each into a
    // Key with its goods and writes both. Plans are drawn from keys_ later, so the pool has to be
    // larger than one plan.
    void catalogue()
    {
        // Candidate plan lines: substance x form x dose x pack, and the other products.
        struct Candidate {
            // Either substance and form are set or product is; the other indexes stay -1, and a
            // substance of 0 or more is the test for a drug.
            QString name;
            int substance = -1;
            int product = -1;
            int form = -1;
            int variant = 0;
        };
        std::vector<Candidate> drugs, others;
        for (int s = 0; s < int(std::size(kSubstances)); ++s) {
            const Substance& sub = kSubstances[s];
            for (int f = 0; f < int(std::size(kForms)); ++f) {
                const Form& form = kForms[f];
                if (!(sub.forms & form.set))
                    continue;
                // Repeated doses or packs would give the same name twice. A syrup has dose_index
                // {2, 2}, so its four combinations leave two names, one for 100мл and one for
                // 200мл.
                std::set<QString> seen;
                for (int d = 0; d < 2; ++d)
                    for (int p = 0; p < 2; ++p) {
                        const QString name = S(sub.name) + QLatin1Char(' ') + S(form.text) + QLatin1Char(' ')
                                           + S(sub.doses[form.dose_index[d]]) + QLatin1Char(' ') + S(form.packs[p]);
                        if (seen.insert(name).second)
                            drugs.push_back({name, s, -1, f, d * 2 + p});
                    }
            }
        }
        // 18 products by 3 variants by 3 makers give 162 names. Steps of 5 among 14 makers keep
        // the three makers of a variant different.
        for (int p = 0; p < int(std::size(kProducts)); ++p)
            for (int v = 0; v < 3; ++v)
                for (int m = 0; m < 3; ++m)
                    others.push_back({S(kProducts[p].name) + QLatin1Char(' ') + S(kProducts[p].variants[v])
                                          + QStringLiteral(" (") + S(kMakers[(p * 3 + v + m * 5) % std::size(kMakers)])
                                          + QLatin1Char(')'),
                                      -1, p, -1, v});
        std::shuffle(drugs.begin(), drugs.end(), rng_);
        std::shuffle(others.begin(), others.end(), rng_);

        // About a third more keys than a plan holds, so that plans can differ. For 800 keys that
        // is max(1066, 805) = 1066; for 10 it is max(13, 15) = 15, where the second term keeps
        // small runs varied.
        const int wanted = std::max(o_.keys_per_plan * 4 / 3, o_.keys_per_plan + 5);
        // Up to an eighth are not drugs, limited by the 162 names there are: 1066 / 8 = 133.
        const int want_others = std::min<int>(int(others.size()), wanted / 8);
        std::vector<Candidate> chosen;
        for (int i = 0; i < want_others; ++i)
            chosen.push_back(others[i]);
        // Beyond the natural catalogue the names repeat with a series number.
        for (int i = 0; int(chosen.size()) < wanted; ++i) {
            Candidate c = drugs[std::size_t(i) % drugs.size()];
            // The first pass through the pool keeps the plain names. With N drugs, i = N starts
            // the second pass and gives N / N + 1 = 2, "(серия 2)", so names stay distinct.
            if (i >= int(drugs.size()))
                c.name += QStringLiteral(" (серия %1)").arg(i / int(drugs.size()) + 1);
            chosen.push_back(c);
        }
        // The non-drugs were put in front; mixing spreads them over the ids handed out below.
        std::shuffle(chosen.begin(), chosen.end(), rng_);

        auto med = prepare("insert into MEDICINE (MED_ID, MED_NAME, ANALOG_ID, KIND_ID, TK_ID, TKR_ID) values (?, ?, ?, ?, ?, ?)");
        auto item = prepare("insert into ITEMS (IID, MED_ID, DIVISOR) values (?, ?, ?)");
        auto medprop = prepare("insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR) values (?, ?, ?)");
        // Keys and group members draw from this one counter, since both become MEDICINE rows and
        // must not share an id.
        std::int32_t next_id = 1000;
        for (const Candidate& c : chosen) {
            Key k;
            k.id = next_id++;
            k.name = c.name;
            const bool drug = c.substance >= 0;
            k.tk = drug ? kSubstances[c.substance].category : kProducts[c.product].category;
            k.tkr = category_root(k.tk);
            k.kind = drug ? 1 : kProducts[c.product].kind;
            // Only drugs form groups. For other products the && skips the draw, so the order of
            // the operands affects the random sequence too.
            k.group = drug && uniform() < 0.45;
            const int divisor = drug ? kForms[c.form].divisor : 1;
            const int members = k.group ? between(2, 4) : 1;
            const int first_maker = between(0, int(std::size(kMakers)) - 1);
            // The group's own row has no analogue and gets no ITEMS row, so it is never stocked or
            // sold itself. It goes in before its members, whose ANALOG_ID points to it.
            if (k.group)
                med.execute(tr_, {k.id, k.name, fb::Value(), k.kind, k.tk, k.tkr});
            for (int m = 0; m < members; ++m) {
                Good g;
                // A single good takes the key's id, so the one MEDICINE row serves as both plan
                // line and good.
                g.med_id = k.group ? next_id++ : k.id;
                g.key = k.id;
                g.divisor = divisor;
                // Steps of 3 among 14 makers give up to four members different makers, and so
                // different names.
                const QString maker = S(kMakers[(first_maker + m * 3) % std::size(kMakers)]);
                if (drug) {
                    const Substance& sub = kSubstances[c.substance];
                    // The maker goes between the substance and the rest: "Лоратадин таб. 10мг №10"
                    // becomes "Лоратадин-Озон таб. 10мг №10". The tail from mid() still has its
                    // leading space.
                    g.name = S(sub.name) + QLatin1Char('-') + maker + c.name.mid(S(sub.name).size());
                } else {
                    g.name = c.name;
                }
                // A log-normal price with median 350: most goods are cheap, a few cost many times
                // more.
                const double price = std::exp(std::normal_distribution<double>(std::log(350.0), 0.8)(rng_));
                // The markup is 15 to 35 percent of the price, in kopecks. A price of 350 with a
                // draw of 0.5 gives 350 * 0.25 * 100 = 8750. The floor of 500 keeps cheap goods
                // from earning next to nothing.
                g.markup_kop = std::max<std::int64_t>(500, std::llround(price * (0.15 + 0.2 * uniform()) * 100));
                med.execute(tr_, {g.med_id, g.name, k.group ? fb::Value(k.id) : fb::Value(), k.kind, k.tk, k.tkr});
                // Each good has one item with the same number, which is why the trade below can
                // write med_id into the IID columns.
                item.execute(tr_, {g.med_id, g.med_id, g.divisor});
                // The size before the push_back is the index the good is about to get, so these
                // two lines must keep their order.
                k.goods.push_back(int(goods_.size()));
                goods_.push_back(g);
            }
            // About 8 percent of the keys carry a contract. It is set on the key's id, so for a
            // group it stands on the heading row and not on the members.
            if (uniform() < 0.08)
                medprop.execute(tr_, {k.id, kDemoContractPropId, S(kContracts[between(0, int(std::size(kContracts)) - 1)])});
            keys_.push_back(std::move(k));
        }
        // Counts MEDICINE rows, group headings included.
        result_.goods = next_id - 1000;

        // Supplier price lists (kind 1), one of them inactive, and a list of another kind.
        auto plist = prepare("insert into PLIST (PLID, PL_KIND, ISACTIVE) values (?, ?, ?)");
        auto plitem = prepare("insert into PLITEM (PLITEM_ID, PLID, MED_ID) values (?, ?, ?)");
        const int lists[][2] = {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 0}, {2, 1}};
        std::int32_t plitem_id = 1;
        for (int l = 0; l < 6; ++l) {
            plist.execute(tr_, {l + 1, lists[l][0], lists[l][1]});
            // Each list draws for itself, so a good may be in several lists or in none. With 0.45
            // per list, about 0.55^4, or 9 percent, of the goods are missing from all four active
            // lists of kind 1.
            for (const Good& g : goods_)
                if (uniform() < 0.45)
                    plitem.execute(tr_, {plitem_id++, l + 1, g.med_id});
        }
    }

    // Writes departments and plans, keeps each plan in plans_, and from those derives dep_goods_,
    // the list of goods trade() simulates for each department.
    void departments_and_plans()
    {
        auto dep = prepare("insert into DEPARTMENT (DEP_ID, DEP_NAME, FINISHED) values (?, ?, ?)");
        auto plan = prepare("insert into DEPGROUP (DGROUP_ID, DGROUP_NAME, DEP_ID) values (?, ?, ?)");
        auto groupdep = prepare("insert into GROUPDEPS (DGROUP_ID, DEP_ID) values (?, ?)");
        auto assort = prepare("insert into ASSORT (DGROUP_ID, MED_ID, STATUS, QMIN, QMAX) values (?, ?, ?, ?, ?)");

        const int n = std::max(1, o_.plans);
        // The extras add one department beyond the n regular ones; as number n + 1 it is written
        // as finished.
        const int deps = n + (o_.extras ? 1 : 0);
        result_.departments = deps;
        for (int d = 1; d <= deps; ++d) {
            const bool closed = d > n;
            dep.execute(tr_, {d, QStringLiteral("Аптека №%1, %2").arg(d).arg(S(kStreets[(d - 1) % std::size(kStreets)])),
                              closed ? 1 : 0});
        }
        // One slot more than there are departments, so the department number is the index; slot 0
        // stays empty.
        dep_goods_.assign(std::size_t(deps) + 1, {});

        // Writes one plan and records it. own_dep goes into the plan row, plan_deps are the
        // departments whose stock it counts. An unlisted plan is stored but left out of
        // result_.plans, and status_override gives all its lines that status.
        auto add_plan = [&](int id, const QString& name, int own_dep, std::vector<int> plan_deps, bool listed,
                            const char* status_override) {
            plan.execute(tr_, {id, name, own_dep});
            for (int d : plan_deps)
                groupdep.execute(tr_, {id, d});
            PlanModel pm;
            pm.id = id;
            pm.deps = std::move(plan_deps);
            std::vector<int> order(keys_.size());
            for (std::size_t i = 0; i < order.size(); ++i)
                order[i] = int(i);
            // Taking the front of a shuffled index list gives a random choice without a repeated
            // key, so a medicine appears once per plan.
            std::shuffle(order.begin(), order.end(), rng_);
            const int lines = std::min<int>(o_.keys_per_plan, int(order.size()));
            for (int i = 0; i < lines; ++i) {
                const Key& k = keys_[std::size_t(order[std::size_t(i)])];
                const double u = uniform();
                // Without an override 80 percent of the lines are A, 8 percent X and 12 percent N.
                // In trade() an X good is not reordered and an N good has no stock until its first
                // delivery.
                const char* status = status_override ? status_override : (u < 0.8 ? "A" : u < 0.88 ? "X" : "N");
                const int qmin = between(1, 3);
                // At least two packs above qmin, so a refill to the maximum clears the reorder
                // level.
                const int qmax = qmin + between(2, 8);
                assort.execute(tr_, {id, k.id, QString::fromLatin1(status), qmin, qmax});
                pm.lines.push_back({order[std::size_t(i)], status[0], qmin, qmax});
            }
            if (listed)
                result_.plans.emplace_back(id, name);
            plans_.push_back(std::move(pm));
        };

        for (int p = 1; p <= n; ++p) {
            std::vector<int> plan_deps{p};
            // With 8 plans, plan 7 covers departments 7 and 8. The check p < n keeps the neighbour
            // among the regular departments, so with 7 plans there is no such pair.
            if (p % 7 == 0 && p < n)
                plan_deps.push_back(p + 1);   // a plan that also counts its neighbour's stock
            add_plan(p, QStringLiteral("АП Аптека №%1 (%2)").arg(p).arg(S(kStreets[(p - 1) % std::size(kStreets)])), p,
                     plan_deps, true, nullptr);
        }
        // Four stored plans that result_.plans leaves out: one of the closed department, and three
        // more on department 1, the last with all its lines in status D.
        if (o_.extras) {
            add_plan(n + 1, QStringLiteral("АП Аптека №%1 (закрыта)").arg(n + 1), n + 1, {n + 1}, false, nullptr);
            add_plan(n + 2, QStringLiteral("Карантин: возвраты поставщикам"), 1, {1}, false, nullptr);
            add_plan(n + 3, QStringLiteral("яя Старый план (не использовать)"), 1, {1}, false, nullptr);
            add_plan(n + 4, QStringLiteral("АП Резерв (без строк ассортимента)"), 1, {1}, false, "D");
        }
        // Names compare by character code, not by number: "№10" comes before "№2".
        std::sort(result_.plans.begin(), result_.plans.end(),
                  [](const auto& a, const auto& b) { return a.second < b.second; });

        // The goods a department carries: its own plan's lines (one to all members of an
        // analogue group) and a few goods outside any plan of it.
        for (const PlanModel& pm : plans_) {
            // The first department is the plan's own. A neighbour the plan also counts gets its
            // goods from its own plan, not from this one.
            const int d = pm.deps.front();
            if (pm.id > n && pm.id != n + 1)
                continue;   // the extra plans of department 1 add no goods of their own
            for (const PlanLine& line : pm.lines) {
                const Key& k = keys_[std::size_t(line.key)];
                // Possibly only the first few members of a group are carried, so a key's stock may
                // come from part of its goods.
                const int carried = between(1, int(k.goods.size()));
                for (int m = 0; m < carried; ++m)
                    dep_goods_[std::size_t(d)].push_back({k.goods[std::size_t(m)], line.status, line.qmin, line.qmax});
            }
            // 800 keys give 800 / 30 + 1 = 27 of these. A key may repeat one from the plan; they
            // are appended after the plan lines because trade() keeps the first entry for a good,
            // and with it the plan's status and limits.
            for (int extra = 0; extra < o_.keys_per_plan / 30 + 1; ++extra) {
                const Key& k = keys_[std::size_t(between(0, int(keys_.size()) - 1))];
                dep_goods_[std::size_t(d)].push_back({k.goods.front(), 'A', 1, 4});
            }
        }
    }

    struct PlanLine {
        // Index into keys_, not a MED_ID.
        int key;
        char status;
        int qmin, qmax;
    };
    struct PlanModel {
        std::int32_t id = 0;
        // The own department first, then any neighbour.
        std::vector<int> deps;
        std::vector<PlanLine> lines;
    };
    struct Carried {
        // Index into goods_; the limits are those of the plan line, in packs.
        int good;
        char status;
        int qmin, qmax;
    };

    // One department's trade over kHistory days: deliveries, sales, the stock of today.
    void trade()
    {
        // Runs each carried good through the period day by day, collecting its movements as
        // document lines and its results in outcome. The documents are written once a department
        // is finished, and the expected plan figures are summed after all departments, since a
        // plan can cover two.
        auto doc = prepare("insert into DOCS (DOC_ID, DOCTYPE, STATUS, DEP_ID, STOCKDATE, CLOSEDATE) values (?, ?, ?, ?, ?, ?)");
        auto line = prepare("insert into DOCITEM (DOCITEM_ID, DOC_ID, IID, QTTY, DIVISOR, RATESUM) values (?, ?, ?, ?, ?, ?)");
        auto stock = prepare("insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (?, ?, ?, ?)");
        // Day 0 is report date - 90 and day 90 the report date itself.
        const QDate first = R_.addDays(-(kHistory - 1));

        // Per department and good: end-of-day stock of the last 31 days, markup, sales.
        struct Outcome {
            std::array<double, 31> stock{};
            std::int64_t markup_kop = 0;
            double sales = 0;
        };
        std::vector<std::map<int, Outcome>> outcome(dep_goods_.size());

        for (std::size_t d = 1; d < dep_goods_.size(); ++d) {
            std::map<DocKey, std::vector<Line>> docs;
            std::map<int, Outcome>& out = outcome[d];
            for (const Carried& c : dep_goods_[d]) {
                if (out.count(c.good))
                    continue;   // carried once, whatever lists it
                const Good& g = goods_[std::size_t(c.good)];
                Outcome& o = out[c.good];
                // Packs per day, with median 0.18 and limits of 0.01 and 6: many slow goods and a
                // few fast ones.
                const double rate = std::clamp(std::exp(std::normal_distribution<double>(std::log(0.18), 1.0)(rng_)), 0.01, 6.0);
                // Demand is counted in parts of a pack. With divisor 10, 0.18 becomes 0.18 * 10 *
                // 0.4 = 0.72 parts a day.
                const double unit_rate = rate * (g.divisor > 1 ? g.divisor * 0.4 : 1.0);
                std::poisson_distribution<int> demand(unit_rate);
                const std::int64_t reorder = std::int64_t(c.qmin) * g.divisor;
                const std::int64_t full = std::int64_t(c.qmax) * g.divisor;
                // New goods start empty, the others with a random number of whole packs up to the
                // maximum.
                std::int64_t units = c.status == 'N' ? 0 : between(0, c.qmax) * std::int64_t(g.divisor);
                // The first delivery of a new good falls on days 61 to 90. Elsewhere -1 means that
                // no order is on its way.
                int arrival = c.status == 'N' ? between(kHistory - 30, kHistory - 1) : -1;
                std::int64_t arriving = c.status == 'N' ? full : 0;
                const bool late_supplier = uniform() < 0.15;
                // The order within a day matters: a delivery comes first and can be sold the same
                // day, the reorder looks at what the sales left, and the closing stock is taken
                // last.
                for (int t = 0; t < kHistory; ++t) {
                    if (t == arrival) {
                        units += arriving;
                        docs[{t, 1}].push_back({c.good, arriving, 0});
                        arrival = -1;
                    }
                    // Sales are limited to what is there, so units never goes below zero. Demand
                    // is drawn on days without stock as well.
                    const std::int64_t sold = std::min<std::int64_t>(units, demand(rng_));
                    if (sold > 0) {
                        units -= sold;
                        const double u = uniform();
                        const int type = u < 0.9 ? 40 : u < 0.95 ? 16 : 6;
                        // 3 parts of 10 at a markup of 8750 give 2625 kopecks. The rounded value
                        // goes both into the document line and into the expected sum, so the two
                        // agree to the kopeck.
                        const std::int64_t kop = std::llround(double(sold) / g.divisor * double(g.markup_kop));
                        docs[{t, type}].push_back({c.good, -sold, -kop});
                        const QDate day = first.addDays(t);
                        // The two windows differ: the markup covers the 90 days before the report
                        // date and leaves that date out, while the sales cover 31 days including
                        // it.
                        if (day < R_ && day >= R_.addDays(-90))
                            o.markup_kop += kop;
                        if (day >= R_.addDays(-30))
                            o.sales += double(sold) / g.divisor;
                    }
                    // An order is placed only when none is pending, so deliveries do not pile up.
                    // An X good sells out and stays empty.
                    if (c.status != 'X' && arrival < 0 && units <= reorder) {
                        // For about 15 percent of the goods every other order or so takes 4 to 12
                        // days, which leaves gaps in stock. The delay is at least 1, so an arrival
                        // lies ahead of t; one beyond day 90 does not happen.
                        const int delay = late_supplier && uniform() < 0.5 ? between(4, 12) : between(1, 2);
                        arrival = t + delay;
                        // Fills up to the maximum plus 0 to 2 packs. With divisor 10, a maximum of
                        // 6 packs, 15 units left and one spare pack that is 60 - 15 + 10 = 55.
                        arriving = full - units + std::int64_t(between(0, 2)) * g.divisor;
                    }
                    // Day 60 goes to index 0 and day 90, the report date, to index 30.
                    if (t >= kHistory - 31)
                        o.stock[std::size_t(t - (kHistory - 31))] = double(units) / g.divisor;
                }
                // After the loop units is the closing stock of the report date, the same amount as
                // o.stock[30] but in parts of a pack.
                stock.execute(tr_, {int(d), g.med_id, g.med_id, qint32(units)});
            }
            write_documents(doc, line, int(d), first, docs);
        }

        if (!o_.keep_expected)
            return;
        for (const PlanModel& pm : plans_) {
            // Unlisted plans get no expected figures.
            if (std::find_if(result_.plans.begin(), result_.plans.end(), [&](const auto& p) { return p.first == pm.id; })
                == result_.plans.end())
                continue;
            auto& plan = result_.expected[pm.id];
            for (const PlanLine& l : pm.lines) {
                const Key& k = keys_[std::size_t(l.key)];
                // The entry is created even if no department carries the key, so such a line is
                // expected with zeros and not missing.
                DemoExpected& e = plan[k.id];
                std::int64_t markup = 0;
                for (int d : pm.deps)
                    for (int gi : k.goods) {
                        // find() and not [], which would add empty outcomes for goods the
                        // department never had.
                        const auto it = outcome[std::size_t(d)].find(gi);
                        if (it == outcome[std::size_t(d)].end())
                            continue;
                        for (int i = 0; i < 31; ++i)
                            e.stock[std::size_t(i)] += it->second.stock[std::size_t(i)];
                        markup += it->second.markup_kop;
                        e.sales += it->second.sales;
                    }
                // Summed in whole kopecks and converted once, so no rounding error builds up over
                // the goods.
                e.rate_sum = double(markup) / 100.0;
            }
        }
    }

    // Daily documents for the newest days; older trade in two period documents per type.
    void write_documents(fb::Statement& doc, fb::Statement& line, int dep, const QDate& first,
                         const std::map<DocKey, std::vector<Line>>& docs)
    {
        std::map<DocKey, std::map<int, Line>> merged;   // (period end day, type) -> good -> line
        // Writes one document with its lines. The lines carry next_doc_, so it advances only after
        // them.
        auto put = [&](const DocKey& k, const std::vector<Line>& lines) {
            const bool incoming = k.doctype == 1;
            const QDate day = first.addDays(k.day);
            // Deliveries are stamped in the morning and sales in the evening, which matches the
            // order within a simulated day.
            const QDateTime when(day, incoming ? QTime(9, 30) : QTime(20, 45));
            doc.execute(tr_, {next_doc_, k.doctype, 0, dep, when, when});
            for (const Line& l : lines) {
                const Good& g = goods_[std::size_t(l.good)];
                // The raw money value is a hundred times the kopecks: -2625 goes in as -262500.
                line.execute(tr_, {next_line_++, next_doc_, g.med_id, qint32(l.units), g.divisor,
                                   Money::fromRaw(l.ratesum_kop * 100)});
            }
            ++next_doc_;
            ++result_.documents;
            result_.document_lines += int(lines.size());
        };
        const int daily_from = kHistory - kDaily;
        for (const auto& [k, lines] : docs) {
            if (k.day >= daily_from) {
                put(k, lines);
                continue;
            }
            // Days 0 to 29 move to day 30, days 30 to 56 to day 56. Documents only move later and
            // stay before day 57, so the 90-day markup sum and the daily stock of the last 31 days
            // are unchanged.
            const int period_end = k.day < kHistory - 61 ? kHistory - 61 : daily_from - 1;
            auto& m = merged[{period_end, k.doctype}];
            for (const Line& l : lines) {
                // A good starts with a zero line and gathers the period's movements. The document
                // type is part of the outer key, so deliveries and sales are not netted against
                // each other.
                auto [it, fresh] = m.try_emplace(l.good, Line{l.good, 0, 0});
                it->second.units += l.units;
                it->second.ratesum_kop += l.ratesum_kop;
            }
        }
        // These older documents are written after the daily ones, so document ids do not follow
        // the dates.
        for (const auto& [k, lines] : merged) {
            std::vector<Line> v;
            for (const auto& [g, l] : lines)
                v.push_back(l);
            put(k, v);
        }
        if (o_.extras && !dep_goods_[std::size_t(dep)].empty()) {
            // A deleted document: it must change nothing.
            const QDateTime when(R_.addDays(-5), QTime(12, 0));
            // Status 3 marks it as deleted, where put() writes 0. Its quantity and sum are large
            // enough to show in any total that includes it, and it is left out of the document
            // counts in result_.
            doc.execute(tr_, {next_doc_, 40, 3, dep, when, when});
            const Good& g = goods_[std::size_t(dep_goods_[std::size_t(dep)].front().good)];
            line.execute(tr_, {next_line_++, next_doc_, g.med_id, -1000, g.divisor, Money::fromRaw(-100000000)});
            ++next_doc_;
        }
    }

    // Members are destroyed in reverse order, so tr_ goes before the attachment it was started on.
    fb::Attachment att_;
    DemoPharmacyOptions o_;
    // Shared by all steps; a separate engine for one of them would change the data of the later
    // ones.
    std::mt19937 rng_;
    fb::Transaction tr_;
    QDate R_;
    DemoPharmacy result_;
    std::vector<Good> goods_;
    std::vector<Key> keys_;
    std::vector<PlanModel> plans_;
    // By department number. A good may be listed more than once here; trade() uses its first
    // entry.
    std::vector<std::vector<Carried>> dep_goods_;
    // Document and line ids count from 1, so the tables must be empty at the start.
    std::int32_t next_doc_ = 1;
    std::int32_t next_line_ = 1;
};

} // namespace

// The scripts run in the order listed, the organization tables before the shortage ones, and are
// looked up by name in testdb_dir. The open attachment is handed to the caller, who detaches it.
fb::Attachment create_demo_database(const QString& path, const QString& testdb_dir)
{
    fb::ConnectParams p;
    p.database = path;
    p.user = QStringLiteral("SYSDBA");
    fb::Attachment att = fb::Attachment::create(p);
    fb::ScriptRunner runner(att);
    for (const char* area : {"00-organization.sql", "40-shortage.sql"})
        runner.runFile(QDir(testdb_dir).filePath(QString::fromLatin1(area)));
    return att;
}

// Expects a database fresh from create_demo_database, because the ids are fixed numbers and would
// collide with existing rows. If a loading step throws, the commit is not reached.
DemoPharmacy fill_demo_pharmacy(const fb::Attachment& att, const DemoPharmacyOptions& options)
{
    return Generator(att, options).run();
}

} // namespace kel::shortage
