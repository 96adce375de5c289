#pragma once
// What the sale module relies on of every fiscal-register driver, as one parameterised suite that
// each driver's tests run on their driver. The suite plays the sale module: it creates the driver
// by its name, drives the operations in the core's order around a fake sale module, and keeps
// the database side (shift, totals) the way the core would.
//   kel_add_gtest(test_pos_fiscal_atol SOURCES AtolTest.cpp LIBS kel_pos_kkm_conformance ...)
//   INSTANTIATE_TEST_SUITE_P(Atol, KkmConformance, ::testing::Values(AtolTarget()), KkmConformanceName);
#include "FakeSaleModule.h"
#include "receipt/KkmBase.h"

#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kel::pos::test {

struct TKkmConformanceTarget {
    std::string Name;                    // letters and digits: the instantiation's label
    QString Alias;                       // the name the driver is registered under
    std::optional<TKkmReports> Reports;  // the set it offers; by default the one listed for its name
    // RegBill fills the fiscal data; false for a register that prints nothing (the emulator
    // leaves the caller's values).
    bool ReturnsFiscalData = true;
    // Before the driver is made and after every step in which the sale module changes the
    // database's shift or totals: brings the device (or its simulator) into agreement with the
    // sale module, as it stands in a working register node. May be empty.
    std::function<void(const TFakeSaleModule&)> Sync;
    // The register's journal as it stands: one entry per line, what the register printed so far.
    // Where set, every report, bill copy, slip and drawer opening must add to it what
    // JournalEntry says; unset for a register that prints nothing (the emulator).
    std::function<QStringList()> Journal;
    // What one operation ("PrintReport", "PrintCliOrder", "ShowKKTParams", "PrintGoodBill",
    // "PrintSlip", "OpenDrawer", "CloseSmen" for the Z report) with its arguments (the report's number, "wrap" for a wrapped
    // slip) puts into the journal: one entry that the added lines must contain, or several
    // joined by '\n' that they must contain one after another. Empty for an operation that
    // prints nothing on that register (a settings dialog): its journal must stay as it was.
    std::function<QString(const QString& operation, const QString& arguments)> JournalEntry;
};

inline void PrintTo(const TKkmConformanceTarget& t, std::ostream* os) { *os << t.Name; }
std::string KkmConformanceName(const ::testing::TestParamInfo<TKkmConformanceTarget>& info);

struct TConformanceBills;

class KkmConformance : public ::testing::TestWithParam<TKkmConformanceTarget> {
protected:
    KkmConformance();
    ~KkmConformance() override;
    void SetUp() override;
    void TearDown() override;

    TKkmBase& kkm() { return Kkm(); }
    TKkmReports expectedReports() const;
    void sync();
    // The sale module's road for one fiscal document of that bill type and its bookkeeping.
    TFiscInfo registerBill(int billType);
    // The call raises nothing and, on a register that keeps a journal, adds to it the entry of
    // that very operation (JournalEntry) and rewrites nothing.
    void expectPrints(const QString& operation, const QString& arguments, const std::function<void()>& call);

    TFakeSaleModule pos;
    std::unique_ptr<TConformanceBills> bills;
    QStringList questions;   // message boxes the driver asked (answered No)
};

// The emulator ("Эмулятор").
TKkmConformanceTarget EmulatorConformanceTarget();

} // namespace kel::pos::test
