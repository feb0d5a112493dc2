// The fixed screen: title, labels, legends, key hints, frames, rules and grid lines.
#pragma once
#include <cstdint>

struct TextItem { int16_t column, row, attribute; const char* text; };
struct FrameShape { int16_t x1, y1, x2, y2, colour; };

extern const TextItem   staticTextItems[14];
extern const TextItem   timerTextItems[2];
extern const FrameShape frameRectangles[3];
extern const FrameShape frameLines[2];

void initGraphics();                  // opens graphics or prints the message and exits with 1
void closeGraphics();                 // exit handler
void drawTextItems(const TextItem* items, int count);
void drawRectangles(const FrameShape* shapes, int count);
void drawLines(const FrameShape* shapes, int count);
void drawScreen();
