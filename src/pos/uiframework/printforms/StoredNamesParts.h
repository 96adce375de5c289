#pragma once
// The parts that the save/load dialogs of print forms and of setting schemes share: both list
// the names stored in PRINT_FORMS under a folder, pick the folder from the tree of stored
// folders, and delete a name by marking its row.
//   ToolBar->addAction(NewToolAction(this, "actDelete", "Удалить форму", 13));
//   edFolder = AddFolderRow(CPanel, layout, actFolder);
//   ShowStoredNames(Grid, qrReps);
#include <QString>

#include <memory>

class QAction;
class QBoxLayout;
class QLineEdit;
class QObject;
class QWidget;

namespace kel::pos {

class TDBGridEh;
class TIBCQueryEx;
class TTreeNode;

// A toolbar action with its object name, caption as tooltip and image index.
QAction* NewToolAction(QObject* owner, const char* name, const QString& caption, int image);

// The row "Папка" with the read-only folder edit (edFolder) and its open button (actFolder).
QLineEdit* AddFolderRow(QWidget* parent, QBoxLayout* layout, QAction*& button);

// The grid shows the RNAME column of the query, read-only, filtered as the user types.
void ShowStoredNames(TDBGridEh* grid, TIBCQueryEx* query);

// The deletion of a stored name: the row is marked deleted, never removed.
QString StoredNameDeleteSql();

// The query (qrFolders) of every stored name below the root, relative to it.
TIBCQueryEx* NewStoredFoldersQuery(QObject* owner);

// The tree of the stored folders read through qrFolders, with the home folder in it even
// while nothing is stored there.
std::unique_ptr<TTreeNode> BuildFolderTree(TIBCQueryEx& qrFolders, const QString& homeFolder);

// The file dialog to open or write one file, with the file selected first when given; "" on
// cancel. An empty defExt adds no suffix.
QString ExecFileDialog(QWidget* parent, bool save, const QString& title, const QString& dir, const QString& filter,
                       const QString& defExt, const QString& selected = {});

} // namespace kel::pos
