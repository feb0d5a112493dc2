// Between the editor's flow, which draws what the pages show, and the server's threads, which
// send it: the latest picture and status line, swapped under one lock held for a pointer move.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/hosts/sdl/sdlMonitor.h"
#include "platform/machine/screen.h"

constexpr int webFrameWidth = screenWidth;
constexpr int webFrameHeight = screenHeight + monitorHeight;   // the screen, the line monitor below it

struct WebFrame {
  std::vector<uint32_t> rgb;    // webFrameWidth x webFrameHeight, 0xRRGGBB
  uint64_t              screenCount = 0;   // counts the pictures in which the screen itself changed
  uint64_t              tableVersion = 0;  // the table's, as boot's function gives it (webPanel.h)
};

void publishWebFrame(std::shared_ptr<const WebFrame> frame);   // editor's flow
void publishWebStatus(const std::string& status);               // editor's flow: "<severity> <text>"
int  webPagesOpen();                                            // one load
int  webPanelWakeMs();   // how soon the editor's flow is to be woken for the pages (-1: no page), as a headless host sleeps until woken
