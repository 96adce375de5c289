#pragma once
// The ATOL driver 10 component over the simulated register: parameters are the component's
// (in process, cleared after each operation as the vendor's are), the register is the state
// file its settings text names, read before and written after every operation. Every call the
// driver makes is written to the transcript, parameters by name, so tests compare the calls
// with what they expect.
//   TFptrSim::SetDefaultSettings(SimSettingsText(dir + "/reg.json"));
//   TFptrSim::Transcript().clear();  ... driver works ...;  EXPECT_EQ(TFptrSim::Transcript(), expected);
#include "Atol10SimState.h"
#include "fiscal/atol10/IFptr.h"

#include <QObject>
#include <QVariant>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kel::pos::atol10sim {

class TFptrSim : public QObject, public IFptr {
public:
    explicit TFptrSim(QObject* owner = nullptr);
    ~TFptrSim() override;

#define KEL_LIBFPTR_OVERRIDE(name, value) int name() const override;
    KEL_LIBFPTR_CONSTANTS(KEL_LIBFPTR_OVERRIDE)
#undef KEL_LIBFPTR_OVERRIDE

    int errorCode() override;
    QString errorDescription() override;

    void setParam(int paramId, int value) override;
    void setParam(int paramId, bool value) override;
    void setParam(int paramId, Money value) override;
    void setParam(int paramId, const QDateTime& value) override;
    void setParam(int paramId, const QString& value) override;
    void setParam(int paramId, const QByteArray& value) override;
    void setNonPrintableParam(int paramId, const QString& value) override;
    void setParamStrHex(int paramId, const QString& hex) override;
    void setNonPrintableParamStrHex(int paramId, const QString& hex) override;

    int getParamInt(int paramId) override;
    bool getParamBool(int paramId) override;
    double getParamDouble(int paramId) override;
    QString getParamStr(int paramId) override;
    QString getParamString(int paramId) override;
    QDateTime getParamDateTime(int paramId) override;

    QString version() override;
    QString getSettings() override;
    int setSettings(const QString& settings) override;
    int showProperties(int parentType, void* parent) override;
    int open() override;
    int close() override;

    int queryData() override;
    int fnQueryData() override;
    int utilFormTlv() override;
    int operatorLogin() override;
    int openReceipt() override;
    int registration() override;
    int payment() override;
    int receiptTotal() override;
    int receiptTax() override;
    int closeReceipt() override;
    int cancelReceipt() override;
    int checkDocumentClosed() override;
    int continuePrint() override;
    int report() override;
    int printText() override;
    int beginNonfiscalDocument() override;
    int endNonfiscalDocument() override;
    int cashIncome() override;
    int cashOutcome() override;
    int openDrawer() override;
    int writeDateTime() override;

    // The component's version, written to the transcript as version() is (the library face asks
    // it without a component).
    static QString Version();
    // The settings a new component starts with. Until set: $KEL_ATOL10SIM_SETTINGS, else a
    // register file in the user's data folder.
    static QString DefaultSettings();
    static void SetDefaultSettings(const QString& settings);
    // The component's settings dialog: the current text in, the chosen text out, nothing when
    // cancelled. An empty function brings back the program's own dialog.
    using TPropertiesDialog = std::function<std::optional<QString>(const QString& current)>;
    static void SetPropertiesDialog(TPropertiesDialog dialog);
    // Every call of every component of the process, one line each.
    static QStringList& Transcript();
    // Name of a constant's value within the group its parameter takes ("LIBFPTR_RT_SELL"), or
    // the number.
    static QString ParamName(int paramId);

private:
    struct TValue {
        QVariant Value;       // int, bool, Money, QDateTime, QString or QByteArray
        bool Printable = true;
    };
    using TParams = std::vector<std::pair<int, TValue>>;

    void Log(const QString& line);
    void Set(const char* op, int paramId, QVariant value, bool printable);
    const TValue* In(int paramId) const;
    std::optional<int> InInt(int paramId) const;
    std::optional<Money> InMoney(int paramId) const;
    QString InText(int paramId) const;
    void Out(int paramId, QVariant value) { FOut[paramId] = std::move(value); }
    QVariant OutValue(int paramId) const { return FOut.value(paramId); }
    QMap<QString, QString> InValues() const;
    static QString ValueText(int paramId, const QVariant& v);

    // Runs one operation on the register: loads the state, checks the planted faults, runs op,
    // saves, clears the input parameters. op returns an error code (seOk for success).
    int Run(const char* name, const std::function<int(TSimState&)>& op, bool needsOpen = true);
    int Fail(int code, const QString& text = {});

    // Cash put in (sign 1) or taken out (-1); opens the shift like a receipt.
    int CashIn(const char* op, int sign);
    int OpenReceiptIn(TSimState& s);
    int CloseReceiptIn(TSimState& s);
    void OpenShiftIn(TSimState& s);
    QDateTime RegisterNow(const TSimState& s) const;
    void Record(TSimState& s, const char* op);

    QString FSettings;
    QString FFile;
    bool FOpened = false;
    TParams FIn;
    QMap<int, QVariant> FOut;
    int FErrorCode = 0;
    QString FErrorText;
};

// Plugs this simulated register in as the ATOL driver 10 component every driver of the family gets, as
// tests, benchmarks and demo tools do before they make a driver; KelPos itself never does.
void UseSimulatedRegister();

} // namespace kel::pos::atol10sim
