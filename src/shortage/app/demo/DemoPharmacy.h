#pragma once
// A realistic demo pharmacy chain for the shortage report: departments with their assortment
// plans, a catalogue of goods with analogue groups, kinds, consumer categories, contracts and
// price lists, and 91 days of simulated trade (deliveries that sometimes come late, daily sales,
// goods that were stopped or are new), written as the stock documents and today's stock.
// Deterministic for a seed. The tests, the benchmark and the demo all build on it.
//   DemoPharmacyOptions o;  o.plans = 30;  o.keys_per_plan = 3000;
//   auto att = create_demo_database(path, testdb_dir);  DemoPharmacy demo = fill_demo_pharmacy(att, o);
#include "fb/Attachment.h"

#include <QDate>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace kel::shortage {

struct DemoPharmacyOptions {
    int plans = 6;
    int keys_per_plan = 400;      // plan lines: analogue groups or single goods
    QDate report_date;            // today when invalid
    std::uint32_t seed = 20240917;
    bool extras = true;           // an ignored "Карантин" plan, a closed department, deleted documents
    bool keep_expected = false;   // remember the expected figures (tests)
};

// What the report must find for one plan line, worked out by the simulation itself.
struct DemoExpected {
    std::array<double, 31> stock{};   // end-of-day stock in packs, index 30 = report date
    double rate_sum = 0;              // markup of report_date - 90 .. report_date - 1
    double sales = 0;                 // packs sold report_date - 30 .. report_date
};

struct DemoPharmacy {
    QDate report_date;
    int departments = 0;
    int goods = 0;                    // MEDICINE rows, analogue groups included
    int documents = 0;
    int document_lines = 0;
    std::vector<std::pair<std::int32_t, QString>> plans;              // the plans the report lists
    std::map<std::int32_t, std::map<std::int32_t, DemoExpected>> expected;   // plan -> key -> figures
};

constexpr std::int32_t kDemoContractPropId = 1020;

// A new database file with the schema of the report (the testdb scripts 00-organization and
// 40-shortage from testdb_dir). Plain path: the embedded engine.
fb::Attachment create_demo_database(const QString& path, const QString& testdb_dir);
// Fills a database that has the schema; all in one transaction.
DemoPharmacy fill_demo_pharmacy(const fb::Attachment& att, const DemoPharmacyOptions& options);

} // namespace kel::shortage
