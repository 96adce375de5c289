#pragma once
// The road the ATOL driver 10 tests take to the simulated register: the component the in-process
// factory makes, or (KEL_ATOL10_ROUTE=library, the suites' second run) the loader and the
// simulated register's library face, named by the path setting KelDB.ini [Atol10] Library as a
// till names the vendor's library. Both reach the same register, transcript and clock.
//   UseAtol10Route();   // the test main, and again wherever a test changed the component
//   UseFptrLibrary(Atol10LackingLibrary());   // a test's own library
#include <QString>
#include <QStringList>

namespace kel::pos::test {

bool Atol10ThroughLibrary();
void UseAtol10Route();
// The component only through the library at path (the factory taken away), by a test ini naming it.
void UseFptrLibrary(const QString& path);
// The simulated library, and its builds lacking libfptr_util_form_tlv and libfptr_show_properties.
QString Atol10SimLibrary();
QString Atol10LackingLibrary();
QString Atol10NoDialogLibrary();
// An expected transcript as the library road writes it: the vendor's C interface has one text
// reader (calls of getParamStr arrive as getParamString) and one byte setter (setParamStrHex
// arrives as setParam with the bytes).
QStringList AsThroughLibrary(QStringList transcript);

} // namespace kel::pos::test
