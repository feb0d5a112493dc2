// SCPI (IEEE 488.2) messages: commands split at ';', a header and its parameters, and the
// header forms of a command table ("CHannel#:ENTRy?", "SYSTem:ERRor[:NEXT]?", "*IDN?").
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int scpiMaxSuffixes = 4;      // numeric suffixes one header may carry (CHannel<n>)

enum class ScpiType { number, string, word };

struct ScpiParam {
  ScpiType    type;
  long long   number;                   // number: the value, saturated at +-scpiNumberLimit
  std::string text;                     // string: without quotes, "" as "; word: as written
};

struct ScpiCommand {
  std::string            header;        // as written, without the leading ':' and the '?'
  bool                   query;         // the header ended in '?'
  std::vector<ScpiParam> params;
};

constexpr long long scpiNumberLimit = 1000000000000LL;   // far outside every range

void splitMessage(std::string_view message, std::vector<std::string_view>& commands); // at ';' outside quotes; empty commands dropped
int  parseCommand(std::string_view text, ScpiCommand& out);    // 0, or scpiSyntaxError (remote/scpiErrors.h)
int  matchHeader(const char* pattern, const ScpiCommand& command, int suffixes[scpiMaxSuffixes]); // 1 matched, 0 not
