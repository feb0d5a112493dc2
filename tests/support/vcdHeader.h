// The VCD's header without a description, as a recording of ZOTREL's wires starts, in steps of
// 1 ns (vcdHeaderWithoutComment) or 1 µs, the default (vcdHeaderInMicroseconds).
#pragma once

#define ZOTREL_VCD_WIRES \
    "$scope module zotrel $end\n" \
    "$var wire 1 a d0 $end\n$var wire 1 b d1 $end\n$var wire 1 c d2 $end\n$var wire 1 d d3 $end\n" \
    "$var wire 1 e d4 $end\n$var wire 1 f d5 $end\n$var wire 1 g d6 $end\n$var wire 1 h d7 $end\n" \
    "$var wire 1 r rts $end\n$var wire 1 t dtr $end\n$var wire 1 y cycle $end\n" \
    "$var wire 1 A ch1 $end\n$var wire 1 B ch2 $end\n" \
    "$upscope $end\n" \
    "$enddefinitions $end\n"
#define ZOTREL_VCD_RULE(unit) \
  "$comment times in steps of " unit ", rounded down; a wire's second change within one step is put at the next" \
  " step, and the changes after it follow in their order, never earlier $end\n"

inline const char* const vcdHeaderWithoutComment =
    "$version ZOTREL $end\n" ZOTREL_VCD_RULE("1 ns") "$timescale 1 ns $end\n" ZOTREL_VCD_WIRES;
inline const char* const vcdHeaderInMicroseconds =
    "$version ZOTREL $end\n" ZOTREL_VCD_RULE("1 us") "$timescale 1 us $end\n" ZOTREL_VCD_WIRES;
