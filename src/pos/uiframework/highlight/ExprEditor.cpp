/*
 * Supplies the widgets of an expression editor and the edits they make to its text. Text goes in
 * through the editor's cursor, so an insertion replaces the selection and can be undone. The value
 * box is created empty with a stopped timer, and FillLookupBox loads its entries later.
 */
#include "ExprEditor.h"

#include "foundation/db/DataSet.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QTimer>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QToolButton>

#include <algorithm>

namespace kel::pos {

QMenu* AddEditorMenu(QPlainTextEdit* editor, QAction* insertField, QAction* insertValue)
{
    auto* menu = new QMenu(editor);
    menu->setObjectName(QStringLiteral("pmEditor"));
    menu->addAction(insertField);
    menu->addAction(insertValue);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Копировать"), editor, &QPlainTextEdit::copy);
    menu->addAction(QStringLiteral("Вырезать"), editor, &QPlainTextEdit::cut);
    menu->addAction(QStringLiteral("Вставить"), editor, &QPlainTextEdit::paste);
    menu->addAction(QStringLiteral("Выделить всё"), editor, &QPlainTextEdit::selectAll);
    editor->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is the connection's context object, so the handler goes away with it and cannot run
    // on a deleted menu.
    QObject::connect(editor, &QWidget::customContextMenuRequested, menu,
                     [editor, menu](const QPoint& at) { menu->popup(editor->mapToGlobal(at)); });
    return menu;
}

void InsertEditorText(QPlainTextEdit* editor, const QString& text)
{
    // textCursor() gives a copy; setTextCursor hands the moved caret back to the editor.
    QTextCursor cursor = editor->textCursor();
    cursor.insertText(text);
    editor->setTextCursor(cursor);
}

QList<QToolButton*> AddOperatorButtons(QWidget* parent, QGridLayout* grid,
                                       std::initializer_list<std::pair<const char16_t*, const char16_t*>> ops)
{
    QList<QToolButton*> buttons;
    for (const auto& [caption, hint] : ops) {
        auto* b = new QToolButton(parent);
        b->setText(QString::fromUtf16(caption));
        b->setToolTip(QString::fromUtf16(hint));
        // The count before the append is the button's index: the tenth button has i = 9 and lands
        // in row 1, column 1.
        const int i = int(buttons.size());
        grid->addWidget(b, i / 8, i % 8);
        buttons.append(b);
    }
    return buttons;
}

void OperatorButtonClick(QPlainTextEdit* editor, const QToolButton* button, const QString& trailing)
{
    const QString caption = button->text();
    // These two buttons are known by their exact captions, so a changed caption would fall through
    // to the plain insertion below.
    if (caption == u"'Кавычки'" || caption == u"(Скобки)") {
        QTextCursor cursor = editor->textCursor();
        const QString open(caption.front()), close(caption.back());
        if (cursor.hasSelection()) {
            cursor.insertText(open + cursor.selectedText() + close);
        } else {
            cursor.insertText(open + close);
            cursor.movePosition(QTextCursor::Left);
        }
        editor->setTextCursor(cursor);
        return;
    }
    // With the hint "and" and a trailing blank the text becomes " and ", so it does not run into
    // the words around it.
    QString text = button->toolTip().isEmpty() ? caption : button->toolTip();
    if (!text.startsWith(u' '))
        text.prepend(u' ');
    InsertEditorText(editor, text + trailing);
}

void AddValueBox(QWidget* panel, QBoxLayout* layout, QComboBox*& box, QToolButton*& plus, QTimer*& delay)
{
    auto* row = new QHBoxLayout;
    box = new QComboBox(panel);
    box->setObjectName(QStringLiteral("cbValue"));
    plus = new QToolButton(panel);
    plus->setObjectName(QStringLiteral("btnValue"));
    plus->setText(QStringLiteral("+"));
    row->addWidget(box, 1);
    row->addWidget(plus);
    layout->addLayout(row);
    // The timer is not started or connected here; that is left to the caller. Starting it again
    // while it runs begins the 200 ms anew.
    delay = new QTimer(panel);
    delay->setSingleShot(true);
    delay->setInterval(200);
}

void FillLookupBox(QComboBox* box, TDataSet* lookup, const QString& keyField, const QString& resultField)
{
    // Keeps handlers of the box from taking the refill for a choice by the user; signals return
    // when the function ends.
    const QSignalBlocker block(box);
    box->clear();
    if (lookup) {
        if (!lookup->Active())
            lookup->Open();
        const TField* key = lookup->FindField(keyField);
        const TField* result = lookup->FindField(resultField);
        if (key && result)
            for (int row = 0; row < lookup->RecordCount(); ++row)
                box->addItem(lookup->DisplayTextAt(row, result), lookup->ValueAt(row, key));
    }
    // Qt selects the first item added to an empty box, so the choice has to be cleared after the
    // filling.
    box->setCurrentIndex(-1);
}

void RestorePaneSize(QSplitter* splitter, int stored, int least)
{
    if (stored < 0)
        return;
    const int size = std::max(stored, least);
    const QList<int> s = splitter->sizes();
    // The total is kept: panes of 300 and 100 with a size of 150 become 250 and 150. The first
    // pane gets at least 1 even when the size exceeds the total.
    splitter->setSizes({std::max(s.value(0) + s.value(1) - size, 1), size});
}

} // namespace kel::pos
