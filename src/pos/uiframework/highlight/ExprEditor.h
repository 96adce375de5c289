#pragma once
// What the two expression editors share, the highlighting dialog's formula and the filter
// dialog's text: the context menu, the operator buttons and the sizes of their panes.
//   AddEditorMenu(edFormula, actInsertField, actInsertValue);
//   OperatorButtonClick(edFormula, button, QString());   // " and", "(x)"
#include <QList>
#include <QString>

#include <initializer_list>
#include <utility>

class QAction;
class QBoxLayout;
class QComboBox;
class QGridLayout;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTimer;
class QToolButton;
class QWidget;

namespace kel::pos {

class TDataSet;

// "Вставить поле", "Вставить значение", a separator, then copy, cut, paste and select-all;
// opened by a right click in the editor. The menu is the editor's child "pmEditor".
QMenu* AddEditorMenu(QPlainTextEdit* editor, QAction* insertField, QAction* insertValue);
// At the caret, in place of a selection.
void InsertEditorText(QPlainTextEdit* editor, const QString& text);
// Buttons of (caption, hint) pairs, eight to a row of the grid; the hint is also the tool tip.
QList<QToolButton*> AddOperatorButtons(QWidget* parent, QGridLayout* grid,
                                       std::initializer_list<std::pair<const char16_t*, const char16_t*>> ops);
// "'Кавычки'" and "(Скобки)" wrap the selection in their first and last character (with none
// the caret ends between the two); any other button inserts its hint, or else its caption,
// after a blank unless it starts with one, and then trailing.
void OperatorButtonClick(QPlainTextEdit* editor, const QToolButton* button, const QString& trailing);
// The value box under an entry list: a drop-down "cbValue", its plus button "btnValue" and the
// 200 ms single-shot timer that refills it after the entry changed.
void AddValueBox(QWidget* panel, QBoxLayout* layout, QComboBox*& box, QToolButton*& plus, QTimer*& delay);
// Empties the box; with a lookup dataset (opened when closed) lists its result field keyed by
// the key field; nothing is chosen.
void FillLookupBox(QComboBox* box, TDataSet* lookup, const QString& keyField, const QString& resultField);
// The second pane of the splitter takes the stored size, at least least; a negative stored
// size (none kept) leaves the panes.
void RestorePaneSize(QSplitter* splitter, int stored, int least);

} // namespace kel::pos
