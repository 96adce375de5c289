#pragma once
// Colours the two expression editors: the formula editor (references in angle brackets) and
// the filter editor (entries in square brackets). Known references, key words, quoted text
// and comments get their own formats; a "{" comment left open carries over to the next lines
// through the block state. The scanner works on its own too (SetLine, Next, GetToken...).
//   auto* hl = new TSynAnyFieldHighlighter(editor->document());
//   hl->SetFieldStart('['); hl->SetFieldEnd(']'); hl->SetFieldList(names); hl->SetKeyList({"И", "ИЛИ"});
#include <QSet>
#include <QString>
#include <QStringList>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class QTextDocument;

namespace kel::pos {

class TSynAnyFieldHighlighter : public QSyntaxHighlighter {
public:
    enum TtkTokenKind { tkComment = 0, tkIdentifier, tkKey, tkNull, tkFields, tkSpace, tkString, tkUnknown };
    enum TRangeState { rsUnKnown = 0, rsCStyleComment, rsString };

    explicit TSynAnyFieldHighlighter(QObject* parent = nullptr);
    explicit TSynAnyFieldHighlighter(QTextDocument* document);

    QChar FieldStart() const { return FFieldStart; }
    void SetFieldStart(QChar c);
    QChar FieldEnd() const { return FFieldEnd; }
    void SetFieldEnd(QChar c);
    // Names that count as known references (without brackets); a change rebuilds the table.
    const QStringList& FieldList() const { return FFieldList; }
    void SetFieldList(const QStringList& names);
    const QStringList& KeyList() const { return FKeyList; }
    void SetKeyList(const QStringList& words);

    // ---- the scanner
    void SetLine(const QString& text, int lineNumber);
    void Next();
    bool GetEol() const { return FTokenKind == tkNull; }
    QString GetToken() const { return FLine.mid(FTokenPos, FRun - FTokenPos); }
    int GetTokenPos() const { return int(FTokenPos); }
    TtkTokenKind GetTokenKind() const { return FTokenKind; }
    QTextCharFormat GetTokenAttribute() const;
    // 0 comment, 1 identifier, 2 key word, 3 string, 4 space; an empty format otherwise.
    QTextCharFormat GetDefaultAttribute(int index) const;
    int GetRange() const { return FRange; }
    void SetRange(int range) { FRange = TRangeState(range); }
    void ResetRange() { FRange = rsUnKnown; }
    bool IsIdentChar(QChar c) const { return FIdentStart.contains(c); }
    static QString GetLanguageName() { return QStringLiteral("KEL AnyFiled"); }
    static QString GetFriendlyLanguageName() { return GetLanguageName(); }
    static QString GetSampleSource() { return QStringLiteral("(<Фирма производитель> = 'Россия') or <Св-во.ЖВ>"); }
    static QString DefaultFilter() { return QStringLiteral("All files (*.*)|*.*"); }
    const QString& DefaultFileFilter() const { return FFileFilter; }
    void SetDefaultFileFilter(const QString& filter) { FFileFilter = filter; }
    bool IsFilterStored() const { return FFileFilter != DefaultFilter(); }

    // The formats, in the order "Comment", "Identifier", "ReservedWord", "Space", "String", "Fields".
    QTextCharFormat CommentAttri, IdentifierAttri, KeyAttri, SpaceAttri, StringAttri, FieldsAttri;

protected:
    void highlightBlock(const QString& text) override;

private:
    void Init();
    void RebuildTable();
    bool IsField(QStringView name) const;
    bool IsKey(QStringView word) const;
    void CommentProc();

    QChar FFieldStart = u'<';
    QChar FFieldEnd = u'>';
    QStringList FFieldList, FKeyList;
    // Case-folded words: names and key words are matched as text ignoring case.
    QSet<QString> FFields, FKeys;
    QSet<QChar> FIdentStart;
    QString FFileFilter = DefaultFilter();

    QString FLine;
    qsizetype FTokenPos = 0;
    qsizetype FRun = 0;
    TtkTokenKind FTokenKind = tkNull;
    TRangeState FRange = rsUnKnown;
};

} // namespace kel::pos
