// The 256 interrupt vectors. A handler is a plain procedure; calling the vector's
// handler is what "as an interrupt would" means here.
#pragma once

using InterruptHandler = void (*)();

InterruptHandler getvect(int vector);                        // the handler now on a vector
void             setvect(int vector, InterruptHandler handler); // put a handler on a vector
void             callInterrupt(int vector);                  // run the vector's handler as INT n would

void installPlatformVectors(const char* hardcopyPattern); // boot: the platform's own 05h (COPY: hard copy), 06h (STOP), 08h (EOI)
