// Start-up: banner, arguments, data file, graphics, hooks, text screen, timer, screen, outputs.
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <locale.h>
#include "app/shell.h"
#include "display/screenFrame.h"
#include "output/consoleHooks.h"
#include "output/intervalTimer.h"
#include "output/sequencer.h"
#include "pattern/dataFile.h"
#include "platform/dos/conio.h"
#include "platform/dos/dos.h"
#include "platform/dos/ports.h"
#include "platform/dos/program.h"
#include "platform/dos/textfile.h"

const char* const defaultDataFile = "ZOTREL.DAT";
const long double defaultPeriodMs = 10.0L;
const long double lowestPeriodMs  = 0.1L;
const long double highestPeriodMs = 20.0L;

static const char rangeMessage[]    = "Err:/Tｵﾌﾟｼｮﾝの範囲は 0.1～20 (mS)です";
static const char optionMessage[]   = "Err:ｵﾌﾟｼｮﾝ指定が間違っています (%s ?)\n";
static const char dataFileMessage[] = "Data file : %s\n";
static const char readMessage[]     = "Err:正常に読み出せませんでした";
static const char defaultMessage[]  = "Err:ﾌｧｲﾙのﾃﾞｰﾀに異常があります";

// The length of the decimal number at the start of text, as the runtime's conversion takes
// it: blanks, a sign, digits with a fraction, an exponent only when digits follow its letter.
// Anything else ends it (0x10 is the number 0, inf and nan are no numbers); 0: no number.
namespace {
size_t decimalNumberLength(const char* text) {
  auto digits = [](const char* p) { while (std::isdigit(static_cast<unsigned char>(*p))) ++p; return p; };
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (*p == '+' || *p == '-') ++p;
  const char* whole = p;
  p = digits(p);
  bool any = p != whole;
  if (*p == '.') {
    const char* fraction = p + 1;
    const char* end = digits(fraction);
    if (!any && end == fraction) return 0;
    p = end;
  } else if (!any) {
    return 0;
  }
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    const char* end = digits(q);
    if (end != q) p = end;
  }
  return size_t(p - text);
}

// Why /T took no period: the number as it was read, or that there was none.
std::string periodReason(const char* argument) {
  const char* text = argument + 2;
  size_t length = decimalNumberLength(text);
  std::string own = std::string(argument) + ": ";
  if (length == 0) return own + "\"" + text + "\" is no number: the period is 0.1 to 20.0 (ms), as /T2.5";
  std::string number(text, length);
  number.erase(0, number.find_first_not_of(" \t\n\v\f\r"));
  std::string read = std::strtold(number.c_str(), nullptr) > highestPeriodMs ? " is above 20.0" : " is below 0.1";
  std::string rest = text[length] ? " (the period is read up to \"" + std::string(text + length) + "\")" : "";
  return own + "the period " + number + read + " ms" + rest;
}

// An argument that begins with / is an option, even when a file of that name exists: then the
// reason is how to name the file, else why the option was refused.
void explainOption(const char* argument, const std::string& reason) {
  std::string fromHere;
  if (!plainFileAt(argument, fromHere)) return dos::explain(reason.c_str());
  std::string hint = std::string(argument) + " is a file, but an argument that begins with / is an option: to load it, write " +
                     fromHere + " (a path from the working directory)";
  dos::explain(hint.c_str());
}

// The loader's reason beside the message, with the file's name.
void explainLoad(const char* name, const LoadFault& fault) {
  std::string line = std::string(name) + ": " + loadFaultText(fault);
  if (fault.kind == loadCannotOpen && name[0] == '-')
    line += " (an argument that begins with - is a file name; the options are /T[period] and /?)";
  dos::explain(line.c_str());
}

bool isHelpWord(const char* argument) {
  return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}
}  // namespace

int16_t timerPeriodFromText(const char* text, long double* periodMs) {
  // only the decimal number is converted, with a point for the decimals whatever the locale
  static locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
  std::string number(text, decimalNumberLength(text));
  long double value = number.empty() ? 0.0L
                      : cLocale    ? strtold_l(number.c_str(), nullptr, cLocale)
                                   : strtold(number.c_str(), nullptr);
  if (!(value >= lowestPeriodMs && value <= highestPeriodMs)) return 1;  // NaN fails both
  *periodMs = value;
  return 0;
}

void processArgument(const char* argument) {
  if (argument[0] == '?' || std::strcmp(argument, "/?") == 0 || isHelpWord(argument)) {
    printUsage();
    std::exit(dos::closeOutput());  // a help that did not reach its reader is a failure
  }
  if (argument[0] == '/') {
    if (std::toupper(static_cast<unsigned char>(argument[1])) == 'T') {
      timerMode = 1;
      long double period = defaultPeriodMs;
      if (argument[2] != '\0' && timerPeriodFromText(argument + 2, &period) != 0) {
        dos::puts(rangeMessage);
        explainOption(argument, periodReason(argument));
        std::exit(1);
      }
      timerPeriodMs = period;
      return;
    }
    dos::printf(optionMessage, argument);
    explainOption(argument, std::string(argument) + ": not an option: the options are /T[period] and /? (and --help)");
    std::exit(1);
  }
  dataFileGiven = 1;
  dos::printf(dataFileMessage, argument);
  LoadFault fault;
  if (loadPatternFile(argument, &fault) != 0) {
    dos::puts(readMessage);
    explainLoad(argument, fault);
    std::exit(1);
  }
}

void loadDefaultDataFile() {
  LoadFault fault;
  int16_t result = loadPatternFile(defaultDataFile, &fault);
  if (result == 0) return;
  if (result == 1) {  // no such file: the start table stays, and the person is told
    std::string why = fault.error == ENOENT ? "no data file named and no ZOTREL.DAT here"
                                            : "ZOTREL.DAT: " + loadFaultText(fault);
    why += ": playing the start table (start delays 0, every phase 1, clock multiplier 1)";
    dos::explain(why.c_str());
    return;
  }
  dos::puts(defaultMessage);
  explainLoad(defaultDataFile, fault);
  std::exit(1);
}

int zotrelMain(int argc, char** argv) {
  dos::puts(usageText[0]);
  for (int i = 1; i < argc; ++i) processArgument(argv[i]);
  if (dataFileGiven == 0) loadDefaultDataFile();
  initGraphics();
  installConsoleHooks();
  textmode(0);
  window(1, 1, 80, 25);
  hideFunctionKeyLine();
  _setcursortype(0);
  if (timerMode == 1) startIntervalTimer(&timerPeriodMs);  // before drawScreen: it shows the achieved period
  drawScreen();
  outputEnabled.store(1);
  editorLoop();
  shutDown();
  return 0;
}

void shutDown() {
  outputEnabled.store(0);   // a tick that still comes leaves the idle levels alone
  outportb(0x40, 0x00);     // all eight printer data lines low
  outportb(0x32, 0x27);     // 8251: TxEN, RxE, DTR and RTS
  clrscr();
  _setcursortype(1);
  showFunctionKeyLine();
  std::exit(0);
}
