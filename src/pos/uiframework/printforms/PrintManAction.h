#pragma once
// Window actions that work on the window's print manager: the designer and the set of visible
// forms. A report window places them as "Дизайнер форм" and "Набор форм".
//   auto* a = new TPrintManDesigner(window);   // finds the window's TPrintManager itself
#include <QAction>
#include <QPointer>

namespace kel::pos {

class TPrintManager;

class TPrintManAction : public QAction {
public:
    explicit TPrintManAction(QObject* owner);

    // The manager set, else the first one owned by the action's owner (found once and kept).
    TPrintManager* PrintMan();
    void SetPrintMan(TPrintManager* pm);
    // Enabled exactly when a manager is found.
    void Update();

protected:
    virtual void Execute(TPrintManager& pm) = 0;

private:
    QPointer<TPrintManager> FPrintMan;
};

class TPrintManDesigner : public TPrintManAction {
public:
    explicit TPrintManDesigner(QObject* owner);

protected:
    void Execute(TPrintManager& pm) override;
};

class TPrintManFormSet : public TPrintManAction {
public:
    explicit TPrintManFormSet(QObject* owner);

protected:
    void Execute(TPrintManager& pm) override;
};

} // namespace kel::pos
