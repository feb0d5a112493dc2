// The state of a DOS text stream, shared by the files that open it (textOpen.cpp, clientOpen.cpp),
// read and write it (textStream.cpp), put its new file in place (atomicReplace.cpp) and note the
// files used (filesUsed.cpp). The program uses textfile.h alone.
#pragma once
#include <string>
#include <sys/stat.h>

struct TextFile {
  int         fd = -1;
  bool        writing = false;
  bool        failed = false;
  bool        atEnd = false;
  int         pending = -1;       //a byte read after a CR that was not LF
  int         fill = 0;           //bytes in buffer
  int         next = 0;           //reading: next byte in buffer
  std::string target;             //writing: the file that is replaced on close
  std::string temporary;          //writing: the new file
  bool        told = true;        //writing: the save the exit line names (f10's), not a remote client's store
  std::string named;              //writing: the name as the program gave it, made absolute: what the exit line says
  int         directory = -1;     //writing a client's file: the directory both names are in
  bool        replaces = false;   //  the name held a file when it was opened
  dev_t       device = 0;         //  that file, which alone may be replaced
  ino_t       inode = 0;
  char        buffer[512];        //the DOS runtime's BUFSIZ
};

constexpr int textTempAttempts = 100;   // names tried for a new file beside its name

// the next name for a new file beside another, ".zotrel-<pid>-<n>.tmp": of bounded length,
// whatever the other's name (up to 255 bytes), and never one this process has tried before
std::string textTemporaryName();

bool      textFailWith(int error);        // the last failure is error (EIO for 0); false
TextFile* textStreamOn(int fd);           // a stream reading fd
TextFile* textWriterOn(int fd, const std::string& target, const std::string& temporary); // writing fd, put in target's place at the close
bool      textFlush(TextFile* f);         // the buffer written out; false: failed (the stream too)
void      textRelease(TextFile* f);       // the client's directory closed, the stream freed

// the new file beside target, with the old one's permissions and, where allowed, its owner
TextFile* createBeside(const std::string& target, const struct stat& old, bool exists);
int       putClientFile(TextFile* f);     // a client's new file in place of its name: 0, or an errno
void      removeTemporary(TextFile* f);   // the stream's own new file goes; the name's file stays as it was
int       replaceOnClose(TextFile* f);    // flushed, synced, in place, the directory synced: 0, or -1 (the new file gone)

void noteFileRead(const std::string& resolved);   // a file opened "rt", its path resolved
void noteFileSaved(const std::string& named);     // the save the exit line names
