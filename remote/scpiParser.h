// SCPI (IEEE 488.2) messages: commands split at ';', a header and its parameters, and the
// header forms of a command table ("CHannel#:ENTRy?", "SYSTem:ERRor[:NEXT]?", "*IDN?");
// numbers read as whole values or seconds, MINimum/MAXimum/DEFault, and the compound rule.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int scpiMaxSuffixes = 4;      // numeric suffixes one header may carry (CHannel<n>)

enum class ScpiType { number, string, word };

struct ScpiParam {
  ScpiType    type;
  long long   number;                   // number: the nearest whole value (half away from zero), saturated at +-scpiNumberLimit
  std::string text;                     // string: without quotes, "" as "; word and number: as written
  double      value = 0;                // number: as written (NRf), before any unit
  std::string unit;                     // number: its suffix in capitals ("MS"), "" none
};

struct ScpiCommand {
  std::string            header;        // as written, without the leading ':' and the '?'
  bool                   query;         // the header ended in '?'
  std::vector<ScpiParam> params;
  bool                   rooted = false; // written with a leading ':': the compound rule's path starts again at the root
};

struct ScpiWholeRange { long long min, max, def; };   // what MINimum, MAXimum, DEFault stand for
struct ScpiSecondsRange { double min, max, def; };

constexpr long long scpiNumberLimit = 1000000000000LL;   // far outside every range

void splitMessage(std::string_view message, std::vector<std::string_view>& commands); // at ';' outside quotes; empty commands dropped
int  parseCommand(std::string_view text, ScpiCommand& out);    // 0, or scpiSyntaxError (remote/scpiErrors.h)
int  matchHeader(const char* pattern, const ScpiCommand& command, int suffixes[scpiMaxSuffixes]); // 1 matched, 0 not
int  matchHeaderText(const char* pattern, std::string_view header, bool query, int suffixes[scpiMaxSuffixes]); // the same for a header read in a path

bool scpiWordIs(const ScpiParam& p, const char* form);  // a word in the short form (capitals of form) or long form, any case
bool scpiRangeWord(const ScpiParam& p);                 // MINimum, MAXimum or DEFault
double scpiUnitScale(const std::string& unit);          // seconds per unit: S, MS, US, NS, "" as S; 0 for any other
// a whole value in a range: a number (rounded), or MINimum/MAXimum/DEFault; 0, scpiDataTypeError,
// scpiSuffixNotAllowed or scpiOutOfRange (out untouched then)
int  scpiWhole(const ScpiParam& p, const ScpiWholeRange& range, long long& out);
// seconds: a number with S, MS, US, NS or none (seconds), or MINimum/MAXimum/DEFault; 0,
// scpiDataTypeError, scpiInvalidSuffix or scpiOutOfRange
int  scpiSeconds(const ScpiParam& p, const ScpiSecondsRange& range, double& out);
std::string scpiSecondsText(double seconds);            // the shortest text that reads back as the same double

// The compound rule: after a command whose header has a path ("CH1:ENTR"), a header of the same
// message that is neither common nor rooted is read in that path first ("ENTR" as "CH1:ENTR").
std::string headerInPath(const ScpiCommand& command, const std::string& path); // "" when no path applies
std::string pathOf(const std::string& header);          // the header without its last node: "CH1:ENTR" -> "CH1"
