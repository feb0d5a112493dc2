// Start-up: banner, arguments, data file, graphics, hooks, text screen, timer, screen, outputs.
#include <cctype>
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
  if (argument[0] == '?' || std::strcmp(argument, "/?") == 0) {
    printUsage();
    std::exit(dos::closeOutput());  // a help that did not reach its reader is a failure
  }
  if (argument[0] == '/') {
    if (std::toupper(static_cast<unsigned char>(argument[1])) == 'T') {
      timerMode = 1;
      long double period = defaultPeriodMs;
      if (argument[2] != '\0' && timerPeriodFromText(argument + 2, &period) != 0) {
        dos::puts(rangeMessage);
        std::exit(1);
      }
      timerPeriodMs = period;
      return;
    }
    dos::printf(optionMessage, argument);
    std::exit(1);
  }
  dataFileGiven = 1;
  dos::printf(dataFileMessage, argument);
  if (loadPatternFile(argument) != 0) {
    dos::puts(readMessage);
    std::exit(1);
  }
}

void loadDefaultDataFile() {
  int16_t result = loadPatternFile(defaultDataFile);
  if (result == 0 || result == 1) return;  // 1: no such file, the start table stays
  dos::puts(defaultMessage);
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
