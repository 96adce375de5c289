#pragma once
// The workstation's own settings in the application store ("AppParams"): the font height windows
// are scaled to, DPI scaling, the office suite grids export to, and the scanner's mode and port;
// the dialog "Локальные настройки" that edits them, with a preview of the font height; and its
// main-menu item.
//   ReadLocalParams();                         // at start-up, before any window is made
//   TfrmLocalParams::Exec(true);               // the menu item: the new font in force at once
#include "foundation/forms/FrmBase.h"
#include "uiframework/dbctrls/DBComboBoxEh.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/dbctrls/DBRadioGroupEh.h"

#include <memory>

class QButtonGroup;
class QTabWidget;

namespace kel::pos {

class TMemTable;

// Applies the stored settings to glFontHeight (brought into 11..19), glScaleDPI and
// glOpenOffice, and returns the office switch. The values of the first two at the first call are
// the defaults of the stored values from then on. DPI scaling is fixed when the application
// object is made: a start-up that wants the stored switch calls this first.
bool ReadLocalParams();
// The defaults of "FontHeight" and "ScaleDPI" (taken at the first ReadLocalParams).
int LocalParamsStartFontHeight();
bool LocalParamsStartScaleDPI();

constexpr int MinFontHeight = 11;
constexpr int MaxFontHeight = 19;

class TfrmLocalParams : public TfrmAnketa {
    Q_OBJECT
public:
    static constexpr int mrPreview = 100;   // the preview button's result

    // A window on the record Params (owned by the caller; preview windows share it).
    explicit TfrmLocalParams(TMemTable* params, QWidget* owner = nullptr);

    // Shows the dialog (and its previews); on OK stores the settings and returns true. With
    // Apply the font height and office choice take effect at once; DPI scaling at the next
    // start. Cancel stores nothing.
    static bool Exec(bool Apply);
    // The record the dialog edits, filled from the globals and the scanner module.
    static std::unique_ptr<TMemTable> NewParams(QObject* owner = nullptr);

    TMemTable* Params;
    TDataSource* dsParams;   // the controls' source: Params
    QTabWidget* pcMain;
    QWidget* tsFont;
    QWidget* tsExport;
    QWidget* tsScanner;
    TDBSpinEditEh* edFontHeight;
    TDBCheckBoxEh* cbScaleDPI;
    QPushButton* btnPreview;
    TDBRadioGroupEh* rgOpenOffice;
    QButtonGroup* bgOpenOffice;    // rgOpenOffice's buttons, the ids their values
    TDBRadioGroupEh* rgScannerMode;
    QButtonGroup* bgScannerMode;   // rgScannerMode's buttons
    TDBComboBoxEh* cbComPort;

protected:
    void OkClick() override;

private:
    void UpdateComPortState();
    // Sets the scanner module's mode and port and stores them; a port that fails to open puts
    // the former mode and port back (reopened) before the error goes on.
    void ApplyScanner();
};

// The main-menu item "Локальные настройки" (group "Настройки"): the dialog with Apply.
class TMMItemLocalParams : public TMMItem {
public:
    TMMItemLocalParams();
    void OnClick(QObject* sender) override;
};

// Registers the item in the main-menu registry (the program's start calls it once).
void RegistryLocalParams();

} // namespace kel::pos
