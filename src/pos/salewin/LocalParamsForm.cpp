/*
 * Edits the workstation's font, office export and scanner settings in a one-row memory table that
 * outlives the dialog. Exec fills the table through NewParams and shows the dialog; a preview
 * result closes it and builds another over the same row, so typed values carry over. OK posts the
 * row and applies the scanner settings inside the dialog, while Exec stores the other settings
 * after the dialog has closed. The menu item at the end runs Exec with Apply set.
 */
#include "LocalParamsForm.h"

#include "DialogError.h"
#include "foundation/AppGlobals.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/scanner/DmScanner.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kel::pos {

namespace {
// The record's fields, named as the settings are stored.
const QString kFontHeight = QStringLiteral("FontHeight");
const QString kScaleDPI = QStringLiteral("ScaleDPI");
const QString kOpenOffice = QStringLiteral("OpenOffice");

// A radio group whose buttons' indexes are the field's values.
TDBRadioGroupEh* RadioGroup(QWidget* parent, const QString& name, const QString& title, const QStringList& items)
{
    auto* box = new TDBRadioGroupEh(parent);
    box->setObjectName(name);
    box->setTitle(title);
    box->SetItems(items);
    return box;
}

// Binds an editor of the dialog to a field of its record; each change is in the record at once
// (the preview is built from it).
template <class T> T* Bind(T* editor, TDataSource* source, const QString& field)
{
    // Set before the editor is attached to its field, so it is in force from the first change the
    // user makes.
    editor->SetWriteAtOnce(true);
    editor->SetDataSource(source);
    editor->SetDataField(field);
    return editor;
}
} // namespace

// Returns an open table with a single row holding the settings now in force. The row is appended
// but not posted, so the limits given to the fields come into play when OkClick calls
// CheckBrowseMode. Without a scanner module the mode and the port are left unset.
std::unique_ptr<TMemTable> TfrmLocalParams::NewParams(QObject* owner)
{
    auto t = std::make_unique<TMemTable>(owner);
    t->SetName(QStringLiteral("Params"));
    TField* fh = t->AddField(kFontHeight, ftInteger);
    fh->SetDisplayLabel(QStringLiteral("Размер шрифта"));
    fh->SetRequired(true);
    fh->SetMinValue(MinFontHeight);
    fh->SetMaxValue(MaxFontHeight);
    t->AddField(kScaleDPI, ftBoolean)->SetDisplayLabel(QStringLiteral("Масштабировать в системный DPI"));
    TField* oo = t->AddField(kOpenOffice, ftInteger);
    oo->SetDisplayLabel(QStringLiteral("Экспорт в офис"));
    oo->SetMinValue(0);
    oo->SetMaxValue(1);
    TField* mode = t->AddField(QStringLiteral("ScannerMode"), ftInteger);
    mode->SetDisplayLabel(QStringLiteral("Подключение сканера"));
    mode->SetMinValue(0);
    mode->SetMaxValue(1);
    t->AddField(QStringLiteral("ComPort"), ftString, 255)->SetDisplayLabel(QStringLiteral("COM порт"));
    t->Open();
    t->Append();
    fh->SetAsInteger(glFontHeight);
    t->FBN(kScaleDPI)->SetAsBoolean(glScaleDPI);
    oo->SetAsInteger(glOpenOffice ? 1 : 0);
    if (dmScanner) {
        mode->SetAsInteger(dmScanner->Mode());
        t->FBN(u"ComPort")->SetAsString(ScannerPortName(dmScanner->ComPort()));
    }
    return t;
}

// The dialog works on the caller's table and does not own it. Exec relies on this to pass one
// table from a closed dialog to its preview.
TfrmLocalParams::TfrmLocalParams(TMemTable* params, QWidget* owner) : TfrmAnketa(owner), Params(params)
{
    setObjectName(QStringLiteral("frmLocalParams"));
    setWindowTitle(QStringLiteral("Локальные настройки"));
    dsParams = new TDataSource(this);
    dsParams->setObjectName(QStringLiteral("dsParams"));
    dsParams->SetDataSet(Params);
    auto* v = new QVBoxLayout(CPanel);
    pcMain = new QTabWidget(CPanel);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    v->addWidget(pcMain);

    tsFont = new QWidget(pcMain);
    tsFont->setObjectName(QStringLiteral("tsFont"));
    auto* fontForm = new QFormLayout(tsFont);
    edFontHeight = new TDBSpinEditEh(tsFont);
    edFontHeight->setObjectName(QStringLiteral("edFontHeight"));
    // One step below the limits is the empty value the field refuses.
    edFontHeight->setRange(MinFontHeight - 1, MaxFontHeight);
    // Qt shows this text instead of a number when the spin box stands at its minimum, here
    // MinFontHeight - 1. If the lower limit were 8, the box would go down to 7 and show the text
    // there.
    edFontHeight->setSpecialValueText(QStringLiteral("Не указано"));
    fontForm->addRow(new QLabel(QStringLiteral("Размер шрифта"), tsFont), edFontHeight);
    cbScaleDPI = new TDBCheckBoxEh(tsFont);
    cbScaleDPI->setText(QStringLiteral("Масштабировать в системный DPI"));
    cbScaleDPI->setObjectName(QStringLiteral("cbScaleDPI"));
    fontForm->addRow(cbScaleDPI);
    btnPreview = new QPushButton(QStringLiteral("Просмотр шрифта"), tsFont);
    btnPreview->setObjectName(QStringLiteral("btnPreview"));
    btnPreview->setToolTip(QStringLiteral("Просмотр размера шрифта"));
    fontForm->addRow(btnPreview);
    pcMain->addTab(tsFont, QStringLiteral("Шрифт"));

    tsExport = new QWidget(pcMain);
    tsExport->setObjectName(QStringLiteral("tsExport"));
    auto* exportLayout = new QVBoxLayout(tsExport);
    rgOpenOffice = RadioGroup(tsExport, QStringLiteral("rgOpenOffice"), QStringLiteral("Экспорт в офис"),
                              {QStringLiteral("MS Office"), QStringLiteral("OpenOffice")});
    bgOpenOffice = rgOpenOffice->ButtonGroup();
    exportLayout->addWidget(rgOpenOffice);
    exportLayout->addStretch(1);
    pcMain->addTab(tsExport, QStringLiteral("Экспорт"));

    tsScanner = new QWidget(pcMain);
    tsScanner->setObjectName(QStringLiteral("tsScanner"));
    auto* scanLayout = new QVBoxLayout(tsScanner);
    rgScannerMode = RadioGroup(tsScanner, QStringLiteral("rgScannerMode"), QStringLiteral("Подключение сканера"),
                               {QStringLiteral("Клавиатура"), QStringLiteral("COM порт")});
    bgScannerMode = rgScannerMode->ButtonGroup();
    scanLayout->addWidget(rgScannerMode);
    auto* portForm = new QFormLayout;
    cbComPort = new TDBComboBoxEh(tsScanner);
    cbComPort->setObjectName(QStringLiteral("cbComPort"));
    cbComPort->SetListOnly(true);
    cbComPort->SetEmptyText(QStringLiteral("Не указано"));
    // The list is built from the port in the record, not from the scanner module, because in a
    // preview dialog the record may already hold a newly chosen port.
    cbComPort->SetItems(ScannerPortList(Params->FBN(u"ComPort")->AsString()));
    portForm->addRow(new QLabel(QStringLiteral("COM порт"), tsScanner), cbComPort);
    scanLayout->addLayout(portForm);
    scanLayout->addStretch(1);
    pcMain->addTab(tsScanner, QStringLiteral("Сканер"));
    pcMain->setCurrentIndex(0);
    FixPageControlWhite(pcMain);
    // Without a scanner module there is nothing to set up.
    tsScanner->setEnabled(dmScanner != nullptr);

    // Binding comes after the ranges and item lists are set, so each editor can show the value it
    // receives from the record.
    Bind(edFontHeight, dsParams, kFontHeight);
    Bind(cbScaleDPI, dsParams, kScaleDPI);
    Bind(rgOpenOffice, dsParams, kOpenOffice);
    Bind(rgScannerMode, dsParams, QStringLiteral("ScannerMode"));
    Bind(cbComPort, dsParams, QStringLiteral("ComPort"));
    connect(bgScannerMode, &QButtonGroup::idToggled, this, [this] { UpdateComPortState(); });
    // The signal is connected only after the binding, so the state for the loaded mode has to be
    // set once by hand.
    UpdateComPortState();
    // Preview does not pass through OkClick, so the row is not posted and the scanner is not
    // touched; Exec sees the result and builds the next dialog.
    connect(btnPreview, &QPushButton::clicked, this, [this] { SetModalResult(mrPreview); });
}

void TfrmLocalParams::UpdateComPortState()
{
    // The port can be chosen only in COM mode. With no button checked Qt returns -1 as the id,
    // which also leaves the box read-only.
    SetReadOnly(cbComPort, bgScannerMode->checkedId() != smCOM, true);
}

// Puts the mode and port from the record into the scanner module and saves them. If saving fails,
// the old pair is set and saved again, and the first error goes on to OkClick. Without a module it
// does nothing.
void TfrmLocalParams::ApplyScanner()
{
    if (!dmScanner)
        return;
    const TScannerMode oldMode = dmScanner->Mode();
    const QString oldPort = dmScanner->ComPort();
    // Any value other than smCOM is taken as keyboard mode.
    dmScanner->SetMode(Params->FBN(u"ScannerMode")->AsInteger() == smCOM ? smCOM : smKeyboard);
    dmScanner->SetComPort(Params->FBN(u"ComPort")->AsString());
    try {
        dmScanner->SaveParams();
    } catch (...) {
        // The scanner stays as it was, whatever the user does with the dialog now.
        const std::exception_ptr failure = std::current_exception();
        dmScanner->SetMode(oldMode);
        dmScanner->SetComPort(oldPort);
        // An error from this second save is dropped, so that the caller gets the failure that
        // caused the return to the old settings.
        try {
            dmScanner->SaveParams();
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
}

void TfrmLocalParams::OkClick()
{
    try {
        // The row is posted first: if a value is refused, the exception comes before the scanner
        // has been changed.
        Params->CheckBrowseMode();
        ApplyScanner();
    } catch (...) {
        ShowDialogError(std::current_exception());
        // No modal result is set here, so the dialog stays open with the values typed so far.
        return;
    }
    SetModalResult(mrOk);
}

// Returns true only after OK. Apply decides just whether the font height and the office choice
// also change in the running program; storing them, and the scanner settings applied in OkClick,
// do not depend on it.
bool TfrmLocalParams::Exec(bool Apply)
{
    std::unique_ptr<TMemTable> params = NewParams();
    int result;
    {
        // The inner block destroys the first dialog before a preview is built; only the table and
        // the result live on.
        std::unique_ptr<TfrmLocalParams> dlg(CreateForm<TfrmLocalParams>(params.get()));
        result = dlg->ShowModal();
    }
    while (result == mrPreview) {
        // The preview window is built in the chosen font; the program keeps its own meanwhile.
        const int oldFontHeight = glFontHeight;
        const bool oldScaleDPI = glScaleDPI;
        TField* fh = params->FBN(kFontHeight);
        // With the font size left empty, the preview is built in the program's present size.
        if (!fh->IsNull())
            glFontHeight = fh->AsInteger();
        glScaleDPI = params->FBN(kScaleDPI)->AsBoolean();
        std::unique_ptr<TfrmLocalParams> preview;
        try {
            preview.reset(CreateForm<TfrmLocalParams>(params.get()));
        } catch (...) {
            // CreateForm can throw, and the globals must not keep the trial values then either.
            glFontHeight = oldFontHeight;
            glScaleDPI = oldScaleDPI;
            throw;
        }
        // The old values return before the preview is shown, so only its construction sees the
        // trial font. With 10 in force and 14 chosen, glFontHeight is 14 during CreateForm and 10
        // again while the user looks at the window.
        glFontHeight = oldFontHeight;
        glScaleDPI = oldScaleDPI;
        // Pressing the preview button in this dialog gives mrPreview again, and the loop builds
        // another one with the latest values.
        result = preview->ShowModal();
    }
    if (result != mrOk)
        return false;

    const int fontHeight = params->FBN(kFontHeight)->AsInteger();
    const bool scaleDPI = params->FBN(kScaleDPI)->AsBoolean();
    const bool openOffice = params->FBN(kOpenOffice)->AsInteger() == 1;
    // Storing comes before the globals change, so if it throws, the running program keeps its old
    // settings.
    WriteLocalParams(fontHeight, scaleDPI, openOffice);
    if (Apply) {
        // Qt fixes DPI scaling when the application object is made: the stored switch takes
        // effect at the next start, and the globals keep saying what is in force.
        glFontHeight = fontHeight;
        glOpenOffice = openOffice;
    }
    return true;
}

// ---------------------------------------------------------------- menu item

TMMItemLocalParams::TMMItemLocalParams()
    : TMMItem(QStringLiteral("Настройки"), QStringLiteral("Локальные настройки"), 0, -1)
{
}

void TMMItemLocalParams::OnClick(QObject*)
{
    // The result is not needed: with Apply set, Exec has already stored the settings and updated
    // the globals.
    TfrmLocalParams::Exec(true);
}

void RegistryLocalParams() { RegistryMMItem(new TMMItemLocalParams()); }

} // namespace kel::pos
