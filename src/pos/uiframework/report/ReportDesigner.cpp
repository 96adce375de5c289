/*
 * Edits a report's template tree in a modal dialog: an object tree, a property table with a text
 * box, and a tree of data references. Execute lends the dialog a report for one run, and the edits
 * go straight into that report's nodes. The object tree keeps raw node pointers, so a change of
 * structure is followed by RefreshObjects, which rebuilds it and finds the selection again by
 * name. FFilling marks the dialog's own writes to the widgets, so their change signals are not
 * taken for user edits. FModified drives the star in the caption and the save question on closing.
 */
#include "ReportDesigner.h"

#include "KelReport.h"
#include "ReportStyle.h"

#include "foundation/forms/MixFuncWin.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kel::pos {

namespace {

// Object tree items carry a raw TRepNode pointer under this role. The template owns the node, so
// an item must not be read once its node is removed.
constexpr int kNodeRole = Qt::UserRole + 1;
// Data tree leaves carry the text to put between [ ] under this role; group items leave it unset,
// which is how DataActivated tells them apart.
constexpr int kRefRole = Qt::UserRole + 2;

// Ties a band's class name to the caption on its button and in the tree, and to the prefix its
// generated names start with.
struct BandKind {
    const char16_t* cls;
    const char16_t* caption;
    const char16_t* prefix;
};
// The order matters twice: it is the order of the toolbar buttons, and AddBand uses it to place a
// new band among those already on the page.
constexpr BandKind kBands[] = {
    {u"TfrxReportTitle", u"Заголовок отчета", u"ReportTitle"},
    {u"TfrxPageHeader", u"Заголовок страницы", u"PageHeader"},
    {u"TfrxMasterData", u"Данные", u"MasterData"},
    {u"TfrxPageFooter", u"Подвал страницы", u"PageFooter"},
    {u"TfrxReportSummary", u"Подвал отчета", u"ReportSummary"},
};

QString Caption(const TRepNode& n)
{
    for (const BandKind& b : kBands)
        if (n.ClassName() == QStringView(b.cls))
            return QString::fromUtf16(b.caption) + QStringLiteral(": ") + n.Name();
    if (n.ClassName() == u"TfrxReportPage")
        return QStringLiteral("Страница: ") + n.Name();
    if (n.ClassName() == u"TfrxDataPage")
        return QStringLiteral("Данные: ") + n.Name();
    if (n.ClassName() == u"TfrxLineView")
        return QStringLiteral("Линия: ") + n.Name();
    if (n.ClassName() == u"TfrxMemoView" || n.ClassName() == u"TfrxSysMemoView")
        return QStringLiteral("Текст: ") + n.Name();
    // A class without a caption of its own is still shown, under its class name.
    return n.ClassName() + QStringLiteral(": ") + n.Name();
}

// The properties the designer offers for a class, in this order.
QStringList OfferedProps(const TRepNode& n)
{
    const QString& c = n.ClassName();
    if (c == u"TfrxMemoView" || c == u"TfrxSysMemoView")
        return {QStringLiteral("Name"), QStringLiteral("Left"), QStringLiteral("Top"), QStringLiteral("Width"),
                QStringLiteral("Height"), QStringLiteral("Font.Name"), QStringLiteral("Font.Height"),
                QStringLiteral("Font.Style"), QStringLiteral("Font.Color"), QStringLiteral("Color"),
                QStringLiteral("HAlign"), QStringLiteral("VAlign"), QStringLiteral("WordWrap"),
                QStringLiteral("Frame.Typ"), QStringLiteral("Frame.Width"), QStringLiteral("Frame.Color"),
                QStringLiteral("DisplayFormat.Kind"), QStringLiteral("DisplayFormat.FormatStr"),
                QStringLiteral("StretchMode"), QStringLiteral("HideZeros"), QStringLiteral("Visible")};
    if (c == u"TfrxLineView")
        return {QStringLiteral("Name"), QStringLiteral("Left"), QStringLiteral("Top"), QStringLiteral("Width"),
                QStringLiteral("Height"), QStringLiteral("Frame.Width"), QStringLiteral("Frame.Color"),
                QStringLiteral("Frame.Style"), QStringLiteral("Diagonal")};
    if (c == u"TfrxReportPage")
        return {QStringLiteral("Name"), QStringLiteral("PaperWidth"), QStringLiteral("PaperHeight"),
                QStringLiteral("Orientation"), QStringLiteral("LeftMargin"), QStringLiteral("RightMargin"),
                QStringLiteral("TopMargin"), QStringLiteral("BottomMargin")};
    // Every class not handled above ends here, the bands among them. A page footer, for instance,
    // gets Name, Height, Stretched, PrintOnFirstPage, PrintOnLastPage and Visible.
    QStringList out{QStringLiteral("Name"), QStringLiteral("Height"), QStringLiteral("Stretched")};
    if (c == u"TfrxMasterData")
        out << QStringLiteral("DataSetName");
    if (c == u"TfrxPageHeader" || c == u"TfrxPageFooter")
        out << QStringLiteral("PrintOnFirstPage");
    if (c == u"TfrxPageFooter")
        out << QStringLiteral("PrintOnLastPage");
    out << QStringLiteral("Visible");
    return out;
}

bool IsMemoNode(const TRepNode* n)
{
    return n && (n->ClassName() == u"TfrxMemoView" || n->ClassName() == u"TfrxSysMemoView");
}

void ShowError(const std::exception& e)
{
    // The program's own Exception carries its message as a QString, so Cyrillic text arrives
    // intact; other exceptions offer only the bytes of what(), read in the local encoding.
    const auto* k = dynamic_cast<const Exception*>(&e);
    MessageBox(QMessageBox::Warning, k ? k->message() : QString::fromLocal8Bit(e.what()), QMessageBox::Ok);
}

} // namespace

TKelReportDesigner::TKelReportDesigner(QWidget* parent) : QDialog(parent)
{
    resize(1000, 650);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(this);
    layout->addWidget(bar);
    // Wraps a toolbar action so that an exception, such as a refused template or a failed file
    // write, ends in a message box. Qt does not support exceptions leaving a slot, so a new action
    // that can throw should go through this wrapper too.
    auto guarded = [this](auto fn) {
        return [this, fn] {
            try {
                fn();
            } catch (const std::exception& e) {
                ShowError(e);
            }
        };
    };
    bar->addAction(QStringLiteral("Новый"), this, guarded([this] { NewReport(); }));
    bar->addAction(QStringLiteral("Открыть"), this, guarded([this] { OpenReport(); }));
    bar->addAction(QStringLiteral("Сохранить"), this, guarded([this] { SaveReport(false); }));
    bar->addAction(QStringLiteral("Сохранить как"), this, guarded([this] { SaveReport(true); }));
    bar->addSeparator();
    for (const BandKind& b : kBands) {
        const QString cls = QString::fromUtf16(b.cls);
        bar->addAction(QString::fromUtf16(b.caption), this, guarded([this, cls] { AddBand(cls); }));
    }
    bar->addAction(QStringLiteral("Текст"), this, guarded([this] { AddMemo(); }));
    bar->addAction(QStringLiteral("Линия"), this, guarded([this] { AddLine(); }));
    bar->addAction(QStringLiteral("Удалить"), this, guarded([this] { DeleteSelected(); }));
    bar->addSeparator();
    bar->addAction(QStringLiteral("Просмотр"), this, guarded([this] { PreviewReport(); }));
    bar->addAction(QStringLiteral("Закрыть"), this, &QDialog::close);

    auto* split = new QSplitter(this);
    layout->addWidget(split, 1);
    FObjects = new QTreeWidget(split);
    FObjects->setHeaderLabel(QStringLiteral("Объекты"));
    auto* middle = new QWidget(split);
    auto* ml = new QVBoxLayout(middle);
    ml->setContentsMargins(0, 0, 0, 0);
    FProps = new QTableWidget(0, 2, middle);
    FProps->setHorizontalHeaderLabels({QStringLiteral("Свойство"), QStringLiteral("Значение")});
    FProps->horizontalHeader()->setStretchLastSection(true);
    FProps->verticalHeader()->hide();
    ml->addWidget(FProps, 2);
    ml->addWidget(new QLabel(QStringLiteral("Текст"), middle));
    auto* text = new QPlainTextEdit(middle);
    text->setObjectName(QStringLiteral("edText"));
    ml->addWidget(text, 1);
    FData = new QTreeWidget(split);
    FData->setHeaderLabel(QStringLiteral("Данные"));
    split->setStretchFactor(1, 1);

    // While RefreshObjects clears and fills the tree the current item changes by itself, and
    // showing properties then could read a node that no longer exists.
    connect(FObjects, &QTreeWidget::currentItemChanged, this, [this] {
        if (!FFilling)
            ShowProps();
    });
    connect(FProps, &QTableWidget::cellChanged, this, &TKelReportDesigner::PropEdited);
    connect(FData, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { DataActivated(item); });
    // Typing goes into the selected memo at once. FFilling keeps out the setPlainText in
    // ShowProps, which would otherwise mark the form modified whenever another object is selected.
    connect(text, &QPlainTextEdit::textChanged, this, [this, text] {
        if (FFilling || !IsMemoNode(Selected()))
            return;
        QString t = text->toPlainText();
        // The template holds line breaks as CR LF while the edit box uses LF: "a\nb" is stored as
        // "a\r\nb", and ShowProps turns it back.
        t.replace(u'\n', QStringLiteral("\r\n"));
        Selected()->SetProp(QStringLiteral("Text"), t);
        FModified = true;
        UpdateCaption();
    });
}

TKelReportDesigner::~TKelReportDesigner() = default;

// Runs the dialog on a report that the caller owns and must keep alive until the return. The
// pointer is set and both trees are filled before exec(), because OnShow fires inside it and may
// already work with the report.
int TKelReportDesigner::Execute(TKelReport& report)
{
    FReport = &report;
    FModified = false;
    RefreshObjects();
    RefreshDataTree();
    const int result = exec();
    FReport = nullptr;
    return result;
}

void TKelReportDesigner::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (OnShow)
        OnShow();
}

// Asks about unsaved changes before letting the dialog close. "No" goes on and closes; "Cancel"
// keeps it open, and so does "Yes" when the save was cancelled or threw, so the edits are not lost
// by a failed save.
void TKelReportDesigner::closeEvent(QCloseEvent* e)
{
    if (FModified && FReport) {
        const auto answer = MessageBox(QMessageBox::Question, QStringLiteral("Сохранить изменения в печатной форме?"),
                                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        if (answer == QMessageBox::Cancel) {
            e->ignore();
            return;
        }
        if (answer == QMessageBox::Yes) {
            bool saved = false;
            try {
                saved = SaveReport(false);
            } catch (const std::exception& ex) {
                ShowError(ex);
            }
            if (!saved) {
                e->ignore();
                return;
            }
        }
    }
    // The dialog's own close handling ends the modal run through reject().
    FClosing = true;
    // QDialog::closeEvent calls reject() on a visible dialog, and FClosing lets that call reach
    // QDialog::reject() instead of being sent back to close().
    QDialog::closeEvent(e);
    FClosing = false;
}

// Escape makes QDialog call reject() directly, which would skip closeEvent. Sending it through
// close() gets the save question asked on that way out as well.
void TKelReportDesigner::reject()
{
    if (FClosing)
        QDialog::reject();
    else
        close();
}

// With the file name "Накладная" and unsaved edits the title reads "Дизайнер печатных форм -
// Накладная *".
void TKelReportDesigner::UpdateCaption()
{
    QString title = QStringLiteral("Дизайнер печатных форм");
    if (FReport && !FReport->FileName().isEmpty())
        title += QStringLiteral(" - ") + FReport->FileName();
    if (FModified)
        title += QStringLiteral(" *");
    setWindowTitle(title);
}

void TKelReportDesigner::RefreshObjects()
{
    // The tree's items may point at nodes already gone (a new or loaded form): only names are kept.
    const QString keep = FSelName;
    FFilling = true;
    FObjects->clear();
    if (FReport) {
        // Walks the template depth first. The root gets no item itself; its children, the pages,
        // become the top-level items.
        std::function<void(TRepNode&, QTreeWidgetItem*)> add = [&](TRepNode& n, QTreeWidgetItem* parent) {
            for (const auto& c : n.Children()) {
                auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(FObjects);
                item->setText(0, Caption(*c));
                item->setData(0, kNodeRole, QVariant::fromValue<void*>(c.get()));
                add(*c, item);
            }
        };
        add(FReport->Root(), nullptr);
        FObjects->expandAll();
    }
    FFilling = false;
    // The earlier selection is looked up by name; when no node has it any more, the first
    // top-level item is selected instead.
    if (!keep.isEmpty() && Select(keep))
        return;
    if (FObjects->topLevelItemCount() > 0)
        FObjects->setCurrentItem(FObjects->topLevelItem(0));
    ShowProps();
    UpdateCaption();
}

void TKelReportDesigner::RefreshDataTree()
{
    FData->clear();
    if (!FReport)
        return;
    auto leaf = [](QTreeWidgetItem* parent, const QString& text, const QString& ref) {
        auto* item = new QTreeWidgetItem(parent);
        item->setText(0, text);
        item->setData(0, kRefRole, ref);
        return item;
    };
    for (TKelReportDataSet* ds : FReport->DataSets()) {
        auto* top = new QTreeWidgetItem(FData);
        top->setText(0, ds->UserName());
        // Alias Товар of dataset Отчет gives the reference Отчет."Товар", which InsertReference
        // then encloses in [ ].
        for (const QString& alias : ds->Aliases())
            leaf(top, alias, ds->UserName() + QStringLiteral(".\"") + alias + u'"');
    }
    auto* vars = new QTreeWidgetItem(FData);
    vars->setText(0, QStringLiteral("Переменные"));
    // Variables listed before the first category hang directly under the "Переменные" item; a
    // category item then becomes the parent of those after it, until the next category.
    QTreeWidgetItem* cat = vars;
    for (const auto& it : FReport->Variables().ItemList()) {
        if (it.IsCategory()) {
            cat = new QTreeWidgetItem(vars);
            cat->setText(0, it.Name.mid(1));
        } else {
            // A name with a space goes in angle brackets, so "Дата отчета" is inserted as [<Дата
            // отчета>] and "Период" as [Период].
            leaf(cat, it.Name, it.Name.contains(u' ') ? u'<' + it.Name + u'>' : it.Name);
        }
    }
    auto* sys = new QTreeWidgetItem(FData);
    sys->setText(0, QStringLiteral("Системные"));
    for (const char16_t* w : {u"Date", u"Time", u"Page#", u"TotalPages#", u"Line#"})
        leaf(sys, QString::fromUtf16(w), QString::fromUtf16(w));
    FData->expandAll();
}

TRepNode* TKelReportDesigner::Selected() const
{
    QTreeWidgetItem* item = FObjects ? FObjects->currentItem() : nullptr;
    return item ? static_cast<TRepNode*>(item->data(0, kNodeRole).value<void*>()) : nullptr;
}

bool TKelReportDesigner::Select(const QString& name)
{
    for (QTreeWidgetItemIterator it(FObjects); *it; ++it) {
        auto* n = static_cast<TRepNode*>((*it)->data(0, kNodeRole).value<void*>());
        if (n && n->Name() == name) {
            FObjects->setCurrentItem(*it);
            // Called directly because setCurrentItem sends no change signal when the item is
            // already the current one.
            ShowProps();
            return true;
        }
    }
    return false;
}

// Fills the property table and the text box from the selected node and records its name in
// FSelName for the next RefreshObjects. With nothing selected, the table is emptied and the text
// box cleared and disabled.
void TKelReportDesigner::ShowProps()
{
    FFilling = true;
    FProps->setRowCount(0);
    auto* text = findChild<QPlainTextEdit*>(QStringLiteral("edText"));
    TRepNode* n = Selected();
    FSelName = n ? n->Name() : QString();
    text->setEnabled(IsMemoNode(n));
    text->setPlainText(IsMemoNode(n) ? n->Prop(u"Text").replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                     : QString());
    if (n) {
        QStringList names = OfferedProps(*n);
        // Properties stored in the node but not offered for its class follow the offered ones, so
        // they can be seen and edited too. Text is left out because it has its own box.
        for (const auto& p : n->Props())
            if (!names.contains(p.first) && p.first != u"Text")
                names << p.first;
        for (const QString& name : names) {
            const int row = FProps->rowCount();
            FProps->insertRow(row);
            auto* key = new QTableWidgetItem(name);
            key->setFlags(key->flags() & ~Qt::ItemIsEditable);
            FProps->setItem(row, 0, key);
            // A property the node does not store shows its class default; showing it does not
            // write it into the node.
            FProps->setItem(row, 1, new QTableWidgetItem(n->Prop(name, RepDefaultProp(n->ClassName(), name))));
        }
    }
    FFilling = false;
}

void TKelReportDesigner::PropEdited(int row, int column)
{
    if (FFilling || column != 1 || !Selected())
        return;
    const QString prop = FProps->item(row, 0)->text();
    const QString value = FProps->item(row, 1)->text();
    // A refused value is replaced in the cell by the one the node still holds, under FFilling so
    // that this write does not come back here as another edit.
    if (!SetSelectedProp(prop, value)) {
        FFilling = true;
        FProps->item(row, 1)->setText(Selected()->Prop(prop, RepDefaultProp(Selected()->ClassName(), prop)));
        FFilling = false;
    }
}

// Sets a property on the selected node and keeps it only if the whole template still passes
// Check(). Returns false, after a message, when the name or value is refused, and silently when
// there is no selection or report.
bool TKelReportDesigner::SetSelectedProp(const QString& prop, const QString& value)
{
    TRepNode* n = Selected();
    if (!n || !FReport)
        return false;
    // Remembers whether the property was stored at all: a rollback then removes one that was
    // absent, rather than leaving an empty value in place of the default.
    const bool had = n->HasProp(prop);
    const QString old = n->Prop(prop);
    // Names must be unique because Select and FindObject look nodes up by name. An unchanged name
    // is let through, since FindObject would find the node itself.
    if (prop == u"Name" && (value.trimmed().isEmpty() || (value != old && FReport->FindObject(value)))) {
        MessageBox(QMessageBox::Warning, QStringLiteral("Имя %1 уже занято или пусто").arg(value), QMessageBox::Ok);
        return false;
    }
    n->SetProp(prop, value);
    try {
        FReport->Check();
    } catch (const std::exception& e) {
        if (had)
            n->SetProp(prop, old);
        else
            n->RemoveProp(prop);
        ShowError(e);
        return false;
    }
    FModified = true;
    if (prop == u"Name")
        if (QTreeWidgetItem* item = FObjects->currentItem())
            item->setText(0, Caption(*n));
    FFilling = true;
    bool shown = false;
    for (int r = 0; r < FProps->rowCount(); ++r)
        if (FProps->item(r, 0)->text() == prop) {
            FProps->item(r, 1)->setText(value);
            shown = true;
        }
    // A property that was neither offered nor stored before has no row yet, so one is added with a
    // read-only key, as in ShowProps.
    if (!shown) {
        const int r = FProps->rowCount();
        FProps->insertRow(r);
        auto* key = new QTableWidgetItem(prop);
        key->setFlags(key->flags() & ~Qt::ItemIsEditable);
        FProps->setItem(r, 0, key);
        FProps->setItem(r, 1, new QTableWidgetItem(value));
    }
    FFilling = false;
    UpdateCaption();
    return true;
}

void TKelReportDesigner::DataActivated(QTreeWidgetItem* item)
{
    const QString ref = item ? item->data(0, kRefRole).toString() : QString();
    if (!ref.isEmpty())
        InsertReference(ref);
}

// Appends the reference at the end of the memo's text, not at the cursor: "Итого: " becomes
// "Итого: [Date]". Does nothing unless a memo is selected.
void TKelReportDesigner::InsertReference(const QString& reference)
{
    TRepNode* n = Selected();
    if (!IsMemoNode(n))
        return;
    n->SetProp(QStringLiteral("Text"), n->Prop(u"Text") + u'[' + reference + u']');
    FModified = true;
    ShowProps();
    UpdateCaption();
}

void TKelReportDesigner::NewReport()
{
    if (!FReport)
        return;
    // A new form starts without the previous form's variables; the owner's save hook sees that
    // and supplies its own again.
    FReport->Clear();
    // TKelReport::Clear() keeps the variables and datasets, so the variables need this separate
    // call; the datasets remain listed in the data tree.
    FReport->Variables().Clear();
    FModified = false;
    RefreshObjects();
    RefreshDataTree();
}

// The owner's OnLoadReport, when set, replaces the file dialog. A false result means nothing was
// loaded, and the trees and the modified mark stay as they were.
bool TKelReportDesigner::OpenReport()
{
    if (!FReport)
        return false;
    bool loaded;
    if (OnLoadReport) {
        loaded = OnLoadReport(*FReport);
    } else {
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Загрузить из файла"), {},
                                                          QStringLiteral("Fast Report (*.fr3)"));
        loaded = !file.isEmpty();
        if (loaded)
            FReport->LoadFromFile(file);
    }
    if (loaded) {
        FModified = false;
        RefreshObjects();
        RefreshDataTree();
    }
    return loaded;
}

// Saves through the owner's OnSaveReport when set, otherwise to a file, asking for its name only
// for "save as" or when the report has none. Returns false when the user cancels, which closeEvent
// relies on to keep the dialog open.
bool TKelReportDesigner::SaveReport(bool saveAs)
{
    if (!FReport)
        return false;
    bool saved;
    if (OnSaveReport) {
        saved = OnSaveReport(*FReport, saveAs);
    } else {
        QString file = FReport->FileName();
        if (saveAs || file.isEmpty())
            file = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить в файл"), file,
                                                QStringLiteral("Fast Report (*.fr3)"));
        saved = !file.isEmpty();
        if (saved) {
            FReport->SaveToFile(file);
            // Set only after the write: if SaveToFile throws, the report keeps its former name.
            FReport->SetFileName(file);
        }
    }
    if (saved) {
        FModified = false;
        RefreshObjects();
    }
    UpdateCaption();
    return saved;
}

void TKelReportDesigner::PreviewReport()
{
    // The report being edited is itself prepared, so the preview includes edits not yet saved.
    if (FReport)
        FReport->ShowReport();
}

namespace {

// Climbs from a node to its report page, the node itself included; null when it lies under none,
// as with the data page.
TRepNode* PageOf(TRepNode* n)
{
    while (n && n->ClassName() != u"TfrxReportPage")
        n = n->Parent();
    return n;
}

// Climbs to the ancestor that is a direct child of a report page: a memo gives its band and a band
// gives itself. Starting from a page, the climb runs up to the root, which has no parent, and the
// result is null.
TRepNode* BandOfNode(TRepNode* n)
{
    while (n && n->Parent() && n->Parent()->ClassName() != u"TfrxReportPage")
        n = n->Parent();
    return n && n->Parent() ? n : nullptr;
}

} // namespace

// Adds a band to the page of the selection, or to the template's first report page when the
// selection is on none. A page takes one band of each kind, so asking for a second selects and
// returns the existing one without marking the form modified.
TRepNode* TKelReportDesigner::AddBand(const QString& className)
{
    if (!FReport)
        return nullptr;
    TRepNode* page = PageOf(Selected());
    if (!page)
        page = FReport->Root().ChildOfClass(u"TfrxReportPage");
    if (!page)
        return nullptr;
    const BandKind* kind = nullptr;
    for (const BandKind& b : kBands)
        if (className == QStringView(b.cls))
            kind = &b;
    if (!kind)
        return nullptr;
    if (TRepNode* existing = page->ChildOfClass(className)) {
        Select(existing->Name());
        return existing;
    }
    // Bands keep the order they print in.
    int index = 0;
    // The new band goes right after the last existing band that precedes it in kBands. With a
    // title at index 0 and master data at 1, a page header gets index 1 and pushes the data down.
    for (const BandKind& b : kBands) {
        if (&b == kind)
            break;
        if (page->ChildOfClass(b.cls))
            index = page->IndexOf(page->ChildOfClass(b.cls)) + 1;
    }
    TRepNode* band = page->AddChild(className, index);
    const QString name = TRepNode::UniqueName(FReport->Root(), QString::fromUtf16(kind->prefix));
    band->SetProp(QStringLiteral("Name"), name);
    // The paper width less the side margins, from millimetres to 96 per inch: (210 - 10 - 10) * 96
    // / 25.4 gives 718.11.
    const double width = (page->Prop(u"PaperWidth", QStringLiteral("210")).toDouble()
                          - page->Prop(u"LeftMargin", QStringLiteral("10")).toDouble()
                          - page->Prop(u"RightMargin", QStringLiteral("10")).toDouble()) * 96.0 / 25.4;
    band->SetProp(QStringLiteral("Width"), QString::number(width, 'f', 2));
    band->SetProp(QStringLiteral("Height"), QStringLiteral("22.68"));
    if (className == u"TfrxMasterData" && !FReport->DataSets().isEmpty())
        band->SetProp(QStringLiteral("DataSetName"), FReport->DataSets().front()->UserName());
    FModified = true;
    RefreshObjects();
    Select(name);
    return band;
}

// Adds an object at the top left corner of the band that holds the selection. With a page or
// nothing selected there is no band, so nothing is added and null is returned.
TRepNode* TKelReportDesigner::AddView(const QString& className, const QString& prefix, const QString& height)
{
    TRepNode* band = BandOfNode(Selected());
    if (!band || !FReport)
        return nullptr;
    TRepNode* view = band->AddChild(className);
    const QString name = TRepNode::UniqueName(FReport->Root(), prefix);
    view->SetProp(QStringLiteral("Name"), name);
    view->SetProp(QStringLiteral("Left"), QStringLiteral("0"));
    view->SetProp(QStringLiteral("Top"), QStringLiteral("0"));
    view->SetProp(QStringLiteral("Width"), QStringLiteral("94.49"));
    view->SetProp(QStringLiteral("Height"), height);
    FModified = true;
    RefreshObjects();
    Select(name);
    return view;
}

TRepNode* TKelReportDesigner::AddMemo()
{
    return AddView(QStringLiteral("TfrxMemoView"), QStringLiteral("Memo"), QStringLiteral("18.9"));
}

TRepNode* TKelReportDesigner::AddLine()
{
    // Height 0 makes the new line horizontal.
    return AddView(QStringLiteral("TfrxLineView"), QStringLiteral("Line"), QStringLiteral("0"));
}

void TKelReportDesigner::DeleteSelected()
{
    TRepNode* n = Selected();
    // Pages stay: a report has at least its page, and the data page holds the aliases.
    if (!n || !n->Parent() || !n->Parent()->Parent())
        return;
    TRepNode* parent = n->Parent();
    // The parent's name replaces the deleted node's, so RefreshObjects selects the parent
    // afterwards.
    FSelName = parent->Name();
    parent->RemoveChild(n);
    FModified = true;
    RefreshObjects();
}

} // namespace kel::pos
