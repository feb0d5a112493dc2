// The loader's reason in words: a pure formatter, the caller writes it.
#include "pattern/loadFault.h"

#include <cerrno>
#include <cctype>
#include <cstring>

namespace {
// the system's reason as a message goes on with it: "no such file", "is a directory"
std::string openReason(int error) {
  switch (error) {
    case ENOENT: return "no such file";
    case EISDIR: return "is a directory";
    case EINVAL: return "is not a plain file (a FIFO, a socket or a device)";
    case ENOTDIR: return "a part of the path is not a directory";
    default: break;
  }
  // Error 0 means no reason was recorded; EIO stands in, so a failure never reads as success.
  std::string text = std::strerror(error ? error : EIO);
  // The cast matters: tolower is undefined for a negative char other than EOF.
  if (!text.empty()) text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// which number of the table the line holds
std::string place(const LoadFault& f) {
  // Tested first, since the multiplier line belongs to no channel.
  if (f.entry < 0) return "the clock multiplier";
  std::string channel = f.channel == 0 ? "ch1" : "ch2";
  if (f.entry == 0) return channel + "'s start delay";
  return channel + ", entry " + std::to_string(f.entry);
}

// Limits are in file terms: 0 to 9998 for a start delay, -9998 to 9999 for entries 1..139.
std::string range(const LoadFault& f) { return std::to_string(f.low) + " to " + std::to_string(f.high); }
}  // namespace

std::string loadFaultText(const LoadFault& f) {
  // Unused by loadCannotOpen and loadEmpty, whose line stays 0.
  std::string at = "line " + std::to_string(f.line) + ": ";
  switch (f.kind) {
    case loadCannotOpen: return openReason(f.error);
    case loadEmpty: return "is empty (a data file begins with the line \"ZOTREL DATA FILE\")";
    case loadByteOrderMark:
      return at + "starts with a UTF-8 byte order mark (save it without one: the first line must be \"ZOTREL DATA FILE\")";
    case loadHeaderCase: return at + "the header must be \"ZOTREL DATA FILE\" in capitals";
    case loadNotHeader:
      return at + "\"" + f.text + "\" is not the header \"ZOTREL DATA FILE\": this is not a ZOTREL data file";
    case loadReadFailed: return at + "cannot be read: " + openReason(f.error);
    case loadNoNumber: return at + "\"" + f.text + "\" is not a number (" + place(f) + ", " + range(f) + ")";
    // Prints the text from the file, not the converted value, which stops growing once it passes
    // every range.
    case loadBelow: return at + f.text + " is below " + std::to_string(f.low) + " (" + place(f) + ", " + range(f) + ")";
    case loadAbove: return at + f.text + " is above " + std::to_string(f.high) + " (" + place(f) + ", " + range(f) + ")";
    // The count is 0 or 1 here. The line serves both channels, so the entry is named without
    // place().
    case loadNumbersMissing:
      return at + (f.count == 0 ? "no number" : "one number") + " where two are wanted (ch1 and ch2 of entry " +
             std::to_string(f.entry) + ")";
    // loadFine ends here too: an empty string means there is no reason to show.
    default: return "";
  }
}
