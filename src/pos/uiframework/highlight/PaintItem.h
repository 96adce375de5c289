#pragma once
// Highlighting rules of a grid: a condition on the current record with a font colour, a
// background colour and an optional row image. Type 0 a field of the dataset (TFieldItem),
// 1 a goods property, 2 a yes/no fact the host answers (TEventItem), 3 a formula (TExprItem).
//   auto* r = items.Add(TFieldItem::CreateDef(grid, ">", "100", "PRICE"));
//   r->SetBackColor(clLightGreen);   if (r->IsTrue()) ...
#include "PaintColors.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

namespace kel::pos {

class TPaintGrid;
class TFrmStorage;
class TDataSet;
class TField;

enum TPaintItemType { itField = 0, itProp = 1, itEvent = 2, itExpr = 3 };

// The prefix of a rule type in the dialog ("П", "Св", "Др", "Ф"); empty outside 0..3.
QString PaintItemPrefix(int itemType);

// The condition test: Left the record's value, Right the rule's value; the operator in any case.
bool BoolOpTrue(const QString& boolOp, const QVariant& left, const QVariant& right);

class TPaintItem {
public:
    // CreateNew: default colours, no image, Null value, empty operator.
    TPaintItem(TPaintGrid* owner, const QString& caption, const QString& id, int itemType);
    virtual ~TPaintItem();
    TPaintItem& operator=(const TPaintItem&) = delete;

    // A copy of this rule, of its own class (the virtual constructor CreateClone).
    virtual std::unique_ptr<TPaintItem> CreateClone() const;
    virtual bool IsTrue();
    virtual QString GetAsString();
    virtual void SetDefValues();
    // Read and write the store's current sub-key (the grid sets it to the rule's key).
    virtual void ReadItem(TFrmStorage& storage);
    virtual void WriteItem(TFrmStorage& storage);
    virtual QString GetCaption();
    virtual QVariant GetValue();
    virtual void FillPickList(QStringList& list);
    virtual void SetValues(const QString& op, const QString& strVal);
    virtual QVariant GetCurrentValue();

    bool Equal(TPaintItem* other);
    bool BoolOpTrue(const QVariant& left, const QVariant& right) const { return kel::pos::BoolOpTrue(FBoolOp, left, right); }
    // Raise "Значение цвета отсутствует в списке." for a colour outside the palette.
    void SetFontColor(TColor color);
    void SetBackColor(TColor color);
    // Kept when the grid has images and 0 <= i < their count; else -1.
    void SetImageIndex(int i);

    TPaintGrid* Owner() const { return FOwner; }
    TColor FontColor() const { return FFontColor; }
    TColor BackColor() const { return FBackColor; }
    int ImageIndex() const { return FImageIndex; }
    int ItemType() const { return FItemType; }
    const QString& ItemID() const { return FItemID; }
    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& caption) { FCaption = caption; }
    const QString& BoolOp() const { return FBoolOp; }
    void SetBoolOp(const QString& op) { FBoolOp = op; }
    const QVariant& Value() const { return FValue; }
    void SetValue(const QVariant& value) { FValue = value; }
    QString ValueStr() { return GetAsString(); }
    // How formulas name the rule: the caption, with "Св." or "Др." in front for types 1 and 2.
    QString RefName();

protected:
    TPaintItem(const TPaintItem& source) = default;
    // True while the grid's dataset is open and positioned on a record.
    bool HasCurrentRecord() const;

    TPaintGrid* FOwner;
    TColor FFontColor = clWindowText;
    TColor FBackColor = clWindow;
    int FImageIndex = -1;
    int FItemType;
    QString FItemID;
    QString FCaption;
    QString FBoolOp;
    QVariant FValue;
};

// A rule on a field of the grid's dataset; the ID is the field name.
class TFieldItem : public TPaintItem {
public:
    TFieldItem(TPaintGrid* owner, const QString& caption, const QString& fieldName)
        : TPaintItem(owner, caption, fieldName, itField) {}
    // Caption: the field's display label when the dataset has the field (the dataset must be set).
    static std::unique_ptr<TFieldItem> CreateDef(TPaintGrid* owner, const QString& op, const QString& value,
                                                 const QString& fieldName);

    std::unique_ptr<TPaintItem> CreateClone() const override;
    bool IsTrue() override;
    QString GetAsString() override;
    void SetDefValues() override;
    QString GetCaption() override;
    QVariant GetValue() override;
    void FillPickList(QStringList& list) override;
    void SetValues(const QString& op, const QString& strVal) override;
    QVariant GetCurrentValue() override;

    // Raises "Не найдено поле " with the name.
    TField* GetDataSetField();

protected:
    TFieldItem(const TFieldItem& source) = default;

private:
    TField* FindField() const;
    QVariant ConvertStr(const QString& s) const;
    QString FStrValue;   // the value's text until the dataset's fields exist
};

// A yes/no fact the host answers through OnEventItem; operator "=" and value True always.
class TEventItem : public TPaintItem {
public:
    TEventItem(TPaintGrid* owner, const QString& caption, const QString& id)
        : TPaintItem(owner, caption, id, itEvent) {}
    static std::unique_ptr<TEventItem> CreateDef(TPaintGrid* owner, const QString& caption, const QString& id);

    std::unique_ptr<TPaintItem> CreateClone() const override;
    bool IsTrue() override;
    QString GetAsString() override;
    void SetDefValues() override;
    void SetValues(const QString& op, const QString& strVal) override;
    QVariant GetCurrentValue() override;

protected:
    TEventItem(const TEventItem& source) = default;
};

// An owning ordered list of rules.
class TPaintItemList {
public:
    TPaintItemList() = default;
    TPaintItemList(const TPaintItemList&) = delete;
    TPaintItemList& operator=(const TPaintItemList&) = delete;

    int Count() const { return int(FItems.size()); }
    TPaintItem* Items(int i) const { return FItems[size_t(i)].get(); }
    TPaintItem* operator[](int i) const { return Items(i); }
    // The first rule of that type whose ID matches ignoring case.
    TPaintItem* FindItem(int itemType, const QString& id) const;
    bool Equal(const TPaintItemList& other) const;
    TPaintItem* Add(std::unique_ptr<TPaintItem> item);
    // Clones of every source rule; a null source leaves the list empty.
    void Assign(const TPaintItemList* source);
    void Clear() { FItems.clear(); }
    int IndexOf(const TPaintItem* item) const;
    void Delete(int i);                                // frees the rule
    std::unique_ptr<TPaintItem> Extract(int i);        // the list no longer owns it
    void Move(int from, int to);

private:
    std::vector<std::unique_ptr<TPaintItem>> FItems;
};

} // namespace kel::pos
