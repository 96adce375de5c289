#pragma once
// The folders this test program lists: its opendir and fdopendir note the folder, then call the C
// library's, so a test sees whether code under it listed a folder at all, whatever its size.
//   kel::test::ForgetListedFolders();  Judge(...);  EXPECT_EQ(kel::test::ListedFolders(), QStringList());
#include <QStringList>

namespace kel::test {

// The folders listed since the last ForgetListedFolders, in order, as their paths were given
// (those opened by descriptor as the system names them).
QStringList ListedFolders();
void ForgetListedFolders();

} // namespace kel::test
