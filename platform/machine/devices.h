// The devices behind the port bus. Each offers read(port)/write(port, data) on its own ports.
#pragma once
#include <cstdint>

// printer data latch, port 0x40: holds the byte last written, 0x00 at power-on
uint8_t printerRead();
void    printerWrite(uint8_t data);
void    printerReset();

// 8251 command register, port 0x32 (write only): DTR bit 1, RTS bit 5
uint8_t i8251CommandByte();
void    i8251Write(uint8_t data);
void    i8251Reset();

// 8253 interval timer: counter 0 data at 0x71, control word at 0x77
uint8_t i8253Read(int port);
void    i8253Write(int port, uint8_t data);
void    i8253Reset();

// 8259 pair: master command 0x00, master mask 0x02, slave command 0x08, slave mask 0x0A
uint8_t i8259Read(int port);
void    i8259Write(int port, uint8_t data);
void    i8259Reset();

// BIOS work area, segment 0000: the bytes the program reads
uint8_t biosAreaRead(unsigned offset);
void    biosAreaReset();

void     setBiosTimerClock19968(bool on);   // ZOTREL_TIMER_CLOCK
int      timerClockFromText(const char* mhz, bool& clock19968); // "2.4576" or "1.9968": 0; anything else 1
uint32_t timerClockHz();                    // 1996800 or 2457600 by 0501h bit 7
void     i8259SetMasks(uint8_t slave, uint8_t master);  // ZOTREL_PIC_MASKS, before the program starts
