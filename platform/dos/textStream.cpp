// DOS text-mode streams over POSIX files: "rt" reads CR LF as LF and ends at Ctrl-Z, "wt"
// writes every LF as CR LF through a buffer of the DOS runtime's BUFSIZ.
#include "platform/dos/textfile.h"
#include "platform/dos/textStream.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <unistd.h>

#include "platform/control/earlySignals.h"
#include "platform/support/vformat.h"

namespace {
constexpr int ctrlZ = 0x1A;             //the end-of-file mark of DOS text
int lastFailure = 0;                    //errno of the last failed open, write or close

int readByte(TextFile* f) {
  if (f->next == f->fill) {
    if (f->atEnd || f->failed) return EOF;
    ssize_t n;
    do n = read(f->fd, f->buffer, sizeof f->buffer);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
      if (n < 0) {
        f->failed = true;
        textFailWith(errno);
      } else {
        f->atEnd = true;
      }
      return EOF;
    }
    f->fill = int(n);
    f->next = 0;
    endIfSignalled();  //start-up ends at once on SIGTERM, SIGHUP or SIGINT, however long the file
  }
  return static_cast<unsigned char>(f->buffer[f->next++]);
}

//a byte of text mode: Ctrl-Z ends the file, whatever stands behind it (DOS tools pad with it)
int readTextByte(TextFile* f) {
  int c = readByte(f);
  if (c != ctrlZ) return c;
  f->atEnd = true;
  f->next = f->fill;
  return EOF;
}

//one character of text mode: CR LF reads as LF, any other CR stays a CR
int getText(TextFile* f) {
  int c;
  if (f->pending >= 0) {
    c = f->pending;
    f->pending = -1;
    return c;
  }
  c = readTextByte(f);
  if (c != '\r') return c;
  int after = readTextByte(f);
  if (after == '\n') return '\n';
  if (after != EOF) f->pending = after;
  return '\r';
}

}  // namespace

bool textFlush(TextFile* f) {
  const char* p = f->buffer;
  int left = f->fill;
  while (left > 0) {
    ssize_t n = write(f->fd, p, size_t(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      f->failed = true;
      return textFailWith(n < 0 ? errno : ENOSPC);
    }
    p += n;
    left -= int(n);
  }
  f->fill = 0;
  return true;
}

namespace {
bool putByte(TextFile* f, char c) {
  if (f->fill == int(sizeof f->buffer) && !textFlush(f)) return false;
  f->buffer[f->fill++] = c;
  return true;
}
}  // namespace

bool textFailWith(int error) {
  lastFailure = error ? error : EIO;
  return false;
}

TextFile* textStreamOn(int fd) {
  TextFile* f = new TextFile;
  f->fd = fd;
  return f;
}

TextFile* textWriterOn(int fd, const std::string& target, const std::string& temporary) {
  TextFile* f = textStreamOn(fd);
  f->writing = true;
  f->target = target;
  f->temporary = temporary;
  return f;
}

void textRelease(TextFile* f) {
  if (f->directory >= 0) close(f->directory);
  delete f;
}

char* textGets(char* buffer, int size, TextFile* f) {
  if (!f || f->writing || size < 1) return nullptr;
  int n = 0;
  while (n < size - 1) {
    int c = getText(f);
    if (c == EOF) break;
    buffer[n++] = char(c);
    if (c == '\n') break;
  }
  buffer[n] = '\0';
  if (f->failed) return nullptr;  //a read error is no end of file
  return n == 0 ? nullptr : buffer;
}

int textPrintf(TextFile* f, const char* format, ...) {
  if (!f || !f->writing || f->failed) return -1;
  FormatBuffer buffer;
  va_list args;
  va_start(args, format);
  Formatted text = vformat(buffer, format, args);
  va_end(args);
  if (text.length < 0) return -1;
  for (int i = 0; i < text.length; ++i) {
    if (text.text[i] == '\n' && !putByte(f, '\r')) return -1;
    if (!putByte(f, text.text[i])) return -1;
  }
  return text.length;
}

bool textError(TextFile* f) { return !f || f->failed; }

int textClose(TextFile* f) {
  if (!f) return -1;
  if (!f->writing) {
    int rc = f->fd >= 0 ? close(f->fd) : 0;
    delete f;
    return rc == 0 ? 0 : -1;
  }
  return replaceOnClose(f);
}

int textLastError() { return lastFailure; }

void textDiscard(TextFile* f) {
  if (!f) return;
  if (f->fd >= 0) close(f->fd);
  if (f->writing) removeTemporary(f);
  textRelease(f);
}
