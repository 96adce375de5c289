#pragma once
// The version stamp of a program: a marked text in the program file that GetFileVersion() (and
// `strings`) reads back without running it. Put the macro in exactly one source of the program:
//   KEL_FILE_VERSION_STAMP("1.2.3.4")
#define KEL_FILE_VERSION_STAMP(version)                                                      \
    extern "C" __attribute__((used, visibility("default")))                                  \
    const char kelFileVersionStamp[] = "\001KEL-FILE-VERSION:" version;
