#pragma once
// The one rule for a place the program loads code from or writes into, step by step: owned by
// root or the program's user, and nobody else may write it, except a sticky folder, where others
// may add names but not rename or remove ours. TrustedFile (libraries) and TrustedFolder (log and
// display folders) walk their paths with it.
#include <sys/stat.h>
#include <unistd.h>

namespace kel::pos::trust {

inline bool OwnerTrusted(uid_t uid) { return uid == 0 || uid == ::geteuid(); }
inline bool OthersWrite(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }
inline bool OpenSticky(const struct stat& st) { return OthersWrite(st) && (st.st_mode & S_ISVTX) != 0; }

} // namespace kel::pos::trust
