// The PC-9801's I/O ports and memory as the program reaches them.
#pragma once
#include <cstdint>

uint8_t inportb(int port);                        // read one byte from an I/O port
void    outportb(int port, uint8_t value);        // write one byte to an I/O port
uint8_t peekb(unsigned segment, unsigned offset); // one byte of memory (only the BIOS work area exists)
