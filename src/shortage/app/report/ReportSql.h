#pragma once
// The statements of one refresh. Values go in as bound parameters; the department list of a
// plan becomes one "?" per department (in_list()). A pack divisor of 0 or NULL counts the
// quantity as it stands (as KelShowDataMatrix shows it): one such line must not fail the refresh.
#include <QString>

namespace kel::shortage::sql {

inline const QString node = QStringLiteral("select node_id, office_id from organization");
inline const QString node_name = QStringLiteral("select node_name from nodes where node_id=?");
inline const QString med_kinds = QStringLiteral("select kind_id, kind_name from medkind where locked=0 order by kind_name");
inline const QString trade_kinds = QStringLiteral(
    "select t.tk_id, t.root_id, t.isroot, iif(tt.tk_id is null,'',tt.tk_name||'\\') || t.tk_name as tk_name "
    "from tradekind t left join tradekind tt on tt.tk_id=t.root_id");
inline const QString price_list_counts = QStringLiteral(
    "select coalesce(m.analog_id, m.med_id) med_id, count(distinct i.plid) cnt "
    "from plist p join plitem i using (plid) join medicine m using (med_id) "
    "where p.pl_kind=1 and i.med_id is not null and p.isactive=1 group by 1");
inline const QString plans = QStringLiteral(
    "select g.dgroup_id, g.dgroup_name from depgroup g join department d using (dep_id) "
    "where exists (select * from stock s where s.dep_id=g.dep_id and s.qtty>0) and d.finished=0 "
    "order by g.dgroup_name");
// Parameters: contract property id, plan id.
inline const QString plan_rows = QStringLiteral(
    "select a.med_id, m.med_name, m.kind_id, m.tk_id, m.tkr_id, a.status, a.qmin, a.qmax, p.val_str "
    "from assort a join medicine m using (med_id) "
    "left join medprops p on p.med_id=a.med_id and p.prop_id=? "
    "where a.dgroup_id=? and a.status in ('A','X','N')");
inline const QString plan_departments = QStringLiteral("select list(dep_id, ',') from groupdeps where dgroup_id=?");

// "?,?,?" for n departments.
inline QString in_list(int n)
{
    QString s;
    s.reserve(2 * n);
    for (int i = 0; i < n; ++i)
        s += i ? QStringLiteral(",?") : QStringLiteral("?");
    return s;
}

// Parameters: the departments.
inline QString current_stock(int deps)
{
    return QStringLiteral(
               "select coalesce(m.analog_id, s.med_id) med_id, "
               "sum(s.qtty * 1e0 / coalesce(nullif(i.divisor, 0), 1)) qtty "
               "from stock s join items i using (iid) join medicine m on m.med_id = s.med_id "
               "where s.dep_id in (%1) and s.qtty>0 group by 1")
        .arg(in_list(deps));
}

// Parameters: first day, day after the last, then the departments.
inline QString movements(int deps)
{
    return QStringLiteral(
               "select cast(stockdate as date) stockdate, coalesce(m.analog_id,i.med_id) med_id, "
               "sum(di.qtty*1e0/coalesce(nullif(di.divisor, 0), 1)) qtty "
               "from docs d join doctypes t using (doctype) join docitem di using (doc_id) "
               "join items i using (iid) join medicine m using (med_id) "
               "where (d.status<>3 and d.stockdate>=? and d.stockdate<?) and d.dep_id in (%1) "
               "group by 1,2 order by 1 desc")
        .arg(in_list(deps));
}

// Parameters: first day, day after the last, then the departments.
inline QString markup(int deps)
{
    return QStringLiteral(
               "select coalesce(m.analog_id,i.med_id) med_id, -sum(di.ratesum) rate_sum "
               "from docs d join docitem di using (doc_id) join items i using (iid) join medicine m using (med_id) "
               "where d.status <> 3 and d.closedate>=? and d.closedate<? and d.doctype in (40,16,6) "
               "and d.dep_id in (%1) group by 1")
        .arg(in_list(deps));
}

// Parameters: first day, day after the last, then the departments.
inline QString sales(int deps)
{
    return QStringLiteral(
               "select coalesce(m.analog_id,i.med_id) med_id, "
               "-sum(di.qtty*1e0/coalesce(nullif(di.divisor, 0), 1)) qtty "
               "from docs d join docitem di using (doc_id) join items i using (iid) join medicine m using (med_id) "
               "where d.status <> 3 and d.closedate>=? and d.closedate<? and d.doctype in (40,16,6) "
               "and d.dep_id in (%1) group by 1")
        .arg(in_list(deps));
}

} // namespace kel::shortage::sql
