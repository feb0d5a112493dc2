// DOS text-mode file streams: "rt" reads CR LF as LF and ends the file at Ctrl-Z (0x1A),
// "wt" writes every LF as CR LF.
// A "wt" stream writes a new file beside its name and puts it in place only when closed whole:
// until textClose succeeds the old file stays as it was, and textDiscard never touches it.
#pragma once
#include <string>

struct TextFile;                                             // one open stream

TextFile* textOpen(const char* name, const char* mode);      // "rt" or "wt"; null: cannot open (a directory, a FIFO, a socket or a device neither)
TextFile* textOpenHere(const char* name, const char* mode);  // a remote client's file: a plain name in the working directory, only a file clientMayUse allows (platform/clientFiles.h); "rt" null: ENOENT for a missing and a refused name alike; "wt" a new name or an allowed file, refused: EPERM (at the open, or at the close should the name have changed meanwhile)
char*     textGets(char* buffer, int size, TextFile* file);  // at most size-1 chars, through the LF; null at end or error
int       textPrintf(TextFile* file, const char* format, ...) __attribute__((format(printf, 2, 3))); // < 0: failed
bool      textError(TextFile* file);                         // a read or write has failed
int       textClose(TextFile* file);                         // 0; -1: flush, sync, close or replace failed ("wt": old file kept)
void      textDiscard(TextFile* file);                       // "wt": drop the new file, the old one untouched
TextFile* textCreate(const char* path);                      // "wt" into a new file made here and now (never an existing name); null: errno in textLastError
int       textLastError();                                   // the system's reason (errno) of the last failed open, write or close
bool      plainFileAt(const char* path, std::string& fromHere); // path names a plain file: true, fromHere the same file by a path from the working directory ("../../data/x.dat")
