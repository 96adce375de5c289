#pragma once
// The logon parameters: the one row describing the logged-on employee, this database's node
// and pharmacy, and the organisation's switches and integration settings, read once per run.
//   if (glParams->Field(u"CliOn")->AsBoolean()) ...   // or glParams->CliOn()
//   int node = glNodeID;
#include "foundation/db/IBCQueryEx.h"

#include <QObject>

namespace kel::pos {

extern int glUserID;         // 0: the login is no employee (or not logged on)
extern QString glUserName;
extern QString glUserLogin;  // the employee's database login
extern int glPredID;         // the pharmacy
extern int glNodeID;         // this database's node
extern bool glIsOffice;
extern int glOfficeID;

class TglParams : public QObject {
public:
    explicit TglParams(QObject* owner = nullptr);
    ~TglParams() override;

    TIBCQueryEx* qrParams;

    // Reopens the row and copies it into the globals; nothing when the connection is closed.
    void RefreshParams();

    // A field of the row by its component name ("UserID", "CliOn", "TAG_MANUAL_INPUT"...);
    // null when the name is unknown or the row is not open.
    TField* Field(QStringView componentName) const;

    // The values the register reads; defaults when the row is not open.
    QString PredName() const { return Str(u"PredName"); }
    QString UAddr() const { return Str(u"UAddr"); }
    QString INN() const { return Str(u"INN"); }
    bool CliOn() const { return Bool(u"CliOn"); }
    int ShortValidDate() const { return Int(u"ShortValidDate"); }
    QString AgentPrefix() const { return Str(u"AgentPrefix"); }
    bool ScoreOn() const { return Bool(u"ScoreOn"); }
    int PrintFormCreator() const { return Int(u"PrintFormCreator"); }
    bool StopExpired() const { return Bool(u"StopExpired"); }
    bool DayMedsAuto() const { return Bool(u"DayMedsAuto"); }
    bool ProAptekaOn() const { return Bool(u"ProAptekaOn"); }
    bool AsnaMarketing() const { return Bool(u"AsnaMarketing"); }
    bool ComboPayOn() const { return Bool(u"ComboPayOn"); }
    bool AvansOn() const { return Bool(u"AvansOn"); }
    bool PosStartOffice() const { return Bool(u"PosStartOffice"); }
    bool TAG_MANUAL_INPUT() const { return Bool(u"TAG_MANUAL_INPUT"); }

private:
    QString Str(QStringView name) const;
    int Int(QStringView name) const;
    bool Bool(QStringView name) const;
};

extern TglParams* glParams;

} // namespace kel::pos
