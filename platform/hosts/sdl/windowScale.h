// The window's scale, counted in eighths: at k eighths the 640x512 picture is 80k x 64k pixels,
// and each glyph's 8 columns and 16 rows take a whole number of pixels (k and 2k), the same
// columns widened in every glyph. Whole scales are the multiples of 8.
#pragma once

constexpr int scaleEighths   = 8;     // eighths in a whole factor
constexpr int scaleFit       = -1;    // ZOTREL_SCALE=fit: the largest fraction that fits
constexpr int decorationRoom = 32;    // a title bar above the window: the usable area must hold it too

struct ScaleChoice {
  int  eighths;                       // the scale the window opens at, at least 8
  bool askedFits;                     // a whole factor was asked for and fits (or none was asked)
};

int         fittingEighths(int width, int height, bool fractional);  // the largest at which the picture fits width x height, at least 8
ScaleChoice chooseWindowScale(int asked, int usableWidth, int usableHeight);  // asked: 1..8, 0 the largest whole, scaleFit
int         scaledLength(int sourceLength, int eighths);             // pixels of a run of source pixels (whole for 8-multiples of them)
inline int  sourceOfScaled(int scaledIndex, int eighths) { return scaledIndex * scaleEighths / eighths; }  // nearest neighbour
