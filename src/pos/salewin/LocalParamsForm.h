#pragma once
// The dialog "Локальные настройки" that edits the workstation's own settings (font height with a
// preview of it, DPI scaling, the office suite grids export to) and the scanner's mode and port;
// and its main-menu item.
//   TfrmLocalParams::Exec(true);               // the menu item: the new font in force at once
#include "foundation/forms/FrmBase.h"
#include "foundation/workstation/LocalParams.h"
#include "uiframework/dbctrls/DBComboBoxEh.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/dbctrls/DBRadioGroupEh.h"

#include <memory>

class QButtonGroup;
class QTabWidget;

namespace kel::pos {

class TMemTable;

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
