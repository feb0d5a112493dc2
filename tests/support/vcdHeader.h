// The VCD's header without a $comment, as a recording of ZOTREL's wires starts.
#pragma once

inline const char* const vcdHeaderWithoutComment =
    "$version ZOTREL $end\n"
    "$timescale 1 ns $end\n"
    "$scope module zotrel $end\n"
    "$var wire 1 a d0 $end\n$var wire 1 b d1 $end\n$var wire 1 c d2 $end\n$var wire 1 d d3 $end\n"
    "$var wire 1 e d4 $end\n$var wire 1 f d5 $end\n$var wire 1 g d6 $end\n$var wire 1 h d7 $end\n"
    "$var wire 1 r rts $end\n$var wire 1 t dtr $end\n$var wire 1 y cycle $end\n"
    "$var wire 1 A ch1 $end\n$var wire 1 B ch2 $end\n"
    "$upscope $end\n"
    "$enddefinitions $end\n";
