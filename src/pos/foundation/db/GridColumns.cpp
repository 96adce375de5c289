/*
 * Keeps a grid's column set and mirrors its layout into an attached QHeaderView. A column's id is
 * its creation position and matches the header's logical section, while FPlaces maps each display
 * place to an id. The column getters prefer the live header and fall back on the stored fields.
 * CaptureFromHeader copies header state into those fields and ApplyToHeader writes it back. Both
 * do nothing unless the section count equals the column count, so a change of the set has to reach
 * the model through OnChanged before it is applied.
 */
#include "GridColumns.h"

#include "Variants.h"

#include <QHeaderView>

#include <algorithm>

namespace kel::pos {

TGridColumn::TGridColumn(TGridColumns* owner, const QString& fieldName) : FOwner(owner), FFieldName(fieldName) {}

TField* TGridColumn::Field() const
{
    // The field is looked up by name on each call; a column without a field name, or a set without
    // a dataset, gives null.
    if (FFieldName.isEmpty() || !FOwner->DataSet())
        return nullptr;
    return FOwner->DataSet()->FindField(FFieldName);
}

int TGridColumn::ID() const { return FOwner->IdOf(this); }

QString TGridColumn::Title() const
{
    if (!FTitle.isEmpty())
        return FTitle;
    if (const TField* f = Field())
        return f->DisplayLabel();
    return FFieldName;
}

int TGridColumn::Width() const
{
    // The header can have fewer sections than there are columns until the model re-reads them,
    // hence the check of id against its count. A hidden section has size 0, so the stored width
    // answers for it.
    const QHeaderView* h = FOwner->Header();
    const int id = ID();
    if (h && id < h->count() && !h->isSectionHidden(id))
        return h->sectionSize(id);
    return FWidth;
}

void TGridColumn::SetWidth(int w)
{
    FWidth = w;
    QHeaderView* h = FOwner->Header();
    const int id = ID();
    if (h && id < h->count() && !h->isSectionHidden(id))
        h->resizeSection(id, w);
}

bool TGridColumn::Visible() const
{
    const QHeaderView* h = FOwner->Header();
    const int id = ID();
    if (h && id < h->count())
        return !h->isSectionHidden(id);
    return FVisible;
}

void TGridColumn::SetVisible(bool v)
{
    QHeaderView* h = FOwner->Header();
    const int id = ID();
    if (h && id < h->count()) {
        // The width has to be read before the hide, because sectionSize gives 0 for a hidden
        // section.
        if (!v && !h->isSectionHidden(id))
            FWidth = h->sectionSize(id);
        h->setSectionHidden(id, !v);
        if (v)
            h->resizeSection(id, FWidth);
    }
    FVisible = v;
}

int TGridColumn::Index() const
{
    const QHeaderView* h = FOwner->Header();
    const int id = ID();
    if (h && id < h->count())
        return h->visualIndex(id);
    return FOwner->PlaceOf(id);
}

void TGridColumn::SetIndex(int place)
{
    const int id = ID();
    place = std::clamp(place, 0, FOwner->Count() - 1);
    auto& places = FOwner->FPlaces;
    // The place counts after the removal, so it is the final position: with {0,1,2}, moving id 0
    // to place 2 leaves {1,2} and then gives {1,2,0}.
    places.erase(std::find(places.begin(), places.end(), id));
    places.insert(places.begin() + place, id);
    QHeaderView* h = FOwner->Header();
    if (h && id < h->count())
        h->moveSection(h->visualIndex(id), place);
}

QString TGridColumn::CellText(int row)
{
    QString text;
    TDataSet* ds = FOwner->DataSet();
    if (const TField* f = Field(); f && ds)
        text = ds->DisplayTextAt(row, f);
    // The hook runs last and also for a column without a field, which hands it an empty text to
    // fill.
    if (OnGetCellText)
        OnGetCellText(*this, row, text);
    return text;
}

// ---------------------------------------------------------------- the set

TGridColumns::~TGridColumns()
{
    // The lambdas hold this set's pointer but are bound to the header's lifetime, so a header that
    // outlives the set would call into a destroyed object.
    for (const auto& c : FHeaderLinks)
        QObject::disconnect(c);
}

void TGridColumns::Changed()
{
    if (OnChanged)
        OnChanged();
}

int TGridColumns::PlaceOf(int id) const
{
    const auto it = std::find(FPlaces.begin(), FPlaces.end(), id);
    return it == FPlaces.end() ? -1 : int(it - FPlaces.begin());
}

TGridColumn* TGridColumns::Add(const QString& fieldName) { return Insert(Count(), fieldName); }

TGridColumn* TGridColumns::Insert(int place, const QString& fieldName)
{
    // The layout is captured while the header still matches the count; once the new column is in,
    // the capture would be refused.
    CaptureFromHeader();
    FItems.push_back(std::make_unique<TGridColumn>(this, fieldName));
    const int id = Count() - 1;
    place = std::clamp(place, 0, id);
    // Existing ids stay as they are and only places shift: inserting at place 0 into three columns
    // gives id 3 and FPlaces {3,0,1,2}.
    FPlaces.insert(FPlaces.begin() + place, id);
    Changed();
    ApplyToHeader();
    return FItems.back().get();
}

// Destroys the columns, so pointers obtained from Add, Items or ColumnByField are no longer valid.
void TGridColumns::Clear()
{
    FItems.clear();
    FPlaces.clear();
    Changed();
}

TGridColumn* TGridColumns::ColumnByField(const QString& fieldName) const
{
    // Columns without a field are skipped, so an empty name finds nothing; of several columns on
    // one field the first created wins.
    for (const auto& c : FItems)
        if (!c->FFieldName.isEmpty() && c->FFieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return c.get();
    return nullptr;
}

int TGridColumns::IdOf(const TGridColumn* c) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == c)
            return int(i);
    return -1;
}

std::vector<TGridColumn*> TGridColumns::InPlaceOrder() const
{
    std::vector<TGridColumn*> r(FItems.size());
    for (std::size_t i = 0; i < FItems.size(); ++i)
        r[i] = FItems[i].get();
    std::stable_sort(r.begin(), r.end(), [](TGridColumn* a, TGridColumn* b) { return a->Index() < b->Index(); });
    return r;
}

std::vector<TGridColumn*> TGridColumns::VisibleInOrder() const
{
    std::vector<TGridColumn*> r;
    for (TGridColumn* c : InPlaceOrder())
        if (c->Visible())
            r.push_back(c);
    return r;
}

// Replaces the whole set, designed columns included; a null dataset leaves it empty. Unlike
// Insert, it doesn't capture the header first, so the fields' visibility and widths replace the
// previous layout.
void TGridColumns::RebuildFromFields(TDataSet* ds)
{
    FDataSet = ds;
    FItems.clear();
    FPlaces.clear();
    if (ds)
        for (TField* f : ds->FieldList()) {
            FItems.push_back(std::make_unique<TGridColumn>(this, f->FieldName()));
            TGridColumn* c = FItems.back().get();
            c->FVisible = f->Visible();
            // A display width of 10 gives 88 pixels and one of 3 gives 32, raised to 40; zero or
            // less keeps the column's default.
            if (f->DisplayWidth() > 0)
                c->FWidth = std::max(40, f->DisplayWidth() * 8 + 8);
            FPlaces.push_back(Count() - 1);
        }
    FFromFields = true;
    Changed();
    ApplyToHeader();
}

void TGridColumns::Attach(QHeaderView* header)
{
    for (const auto& c : FHeaderLinks)
        QObject::disconnect(c);
    FHeaderLinks.clear();
    FHeader = header;
    if (header) {
        FHeaderLinks.push_back(QObject::connect(header, &QHeaderView::sectionMoved, header, [this] { CaptureFromHeader(); }));
        FHeaderLinks.push_back(QObject::connect(header, &QHeaderView::sectionResized, header, [this] { CaptureFromHeader(); }));
    }
    // The stored layout is pushed onto the new header, not read from it. A null header only
    // detaches.
    ApplyToHeader();
}

void TGridColumns::CaptureFromHeader()
{
    // Signals raised by ApplyToHeader are ignored here, as they show a half-applied layout.
    QHeaderView* h = FHeader.data();
    if (FApplying || !h || h->count() != Count())
        return;
    std::vector<int> places(static_cast<std::size_t>(Count()));
    for (int id = 0; id < Count(); ++id) {
        // Inverts the header's map: ids 0, 1, 2 at visual places 1, 2, 0 give {2,0,1}. A hidden
        // column keeps its earlier FWidth.
        places[std::size_t(h->visualIndex(id))] = id;
        FItems[std::size_t(id)]->FVisible = !h->isSectionHidden(id);
        if (!h->isSectionHidden(id))
            FItems[std::size_t(id)]->FWidth = h->sectionSize(id);
    }
    FPlaces = std::move(places);
}

void TGridColumns::ApplyToHeader()
{
    QHeaderView* h = FHeader.data();
    if (!h || h->count() != Count())
        return;
    FApplying = true;
    // Filling places from the left keeps the finished ones fixed, since each later move takes a
    // section from further right. Going from 0,1,2 to {2,0,1} needs one move, id 2 to place 0.
    for (int place = 0; place < int(FPlaces.size()); ++place) {
        const int id = FPlaces[std::size_t(place)];
        if (h->visualIndex(id) != place)
            h->moveSection(h->visualIndex(id), place);
    }
    for (int id = 0; id < Count(); ++id) {
        const TGridColumn* c = FItems[std::size_t(id)].get();
        h->setSectionHidden(id, !c->FVisible);
        if (c->FVisible)
            h->resizeSection(id, c->FWidth);
    }
    FApplying = false;
}

void TGridColumns::InvalidateFields()
{
    for (auto& c : FItems)
        c->FField = nullptr;
}

bool TGridColumns::HasFooters() const
{
    return std::any_of(FItems.begin(), FItems.end(), [](const auto& c) { return c->FFooterType != fvtNon; });
}

// Footer values change only when this runs, so it must follow a change of rows, footer type or
// footer text. An inactive or absent dataset counts as zero rows.
void TGridColumns::RecalcFooters()
{
    TDataSet* ds = FDataSet.data();
    const int rows = ds && ds->Active() ? ds->RecordCount() : 0;
    for (auto& c : FItems) {
        c->FFooterValue.clear();
        switch (c->FFooterType) {
        case fvtNon: break;
        case fvtStaticText: c->FFooterValue = c->FFooterText; break;
        case fvtCount: c->FFooterValue = QString::number(rows); break;
        // Nulls are skipped, so 5, null, 7 sum to 12, though fvtCount counts that row too. A field
        // that isn't numeric leaves the footer empty. Each type adds up in its own arithmetic,
        // which keeps integer totals out of double.
        case fvtSum: {
            const TField* f = c->Field();
            if (!f || !IsNumericType(f->DataType()))
                break;
            QVariant total;
            if (f->DataType() == ftBCD) {
                Money sum;
                for (int r = 0; r < rows; ++r)
                    if (const QVariant v = ds->ValueAt(r, f); !VarIsNull(v))
                        sum = sum + VarToMoney(v);
                total = VarFromMoney(sum);
            } else if (f->DataType() == ftFloat) {
                double sum = 0;
                for (int r = 0; r < rows; ++r)
                    if (const QVariant v = ds->ValueAt(r, f); !VarIsNull(v))
                        sum += VarToDouble(v);
                total = sum;
            } else {
                qlonglong sum = 0;
                for (int r = 0; r < rows; ++r)
                    if (const QVariant v = ds->ValueAt(r, f); !VarIsNull(v))
                        sum += VarToInt64(v);
                total = sum;
            }
            c->FFooterValue = f->FormatValue(total, true);
            break;
        }
        }
    }
}

} // namespace kel::pos
