// The 8259 as the interrupt context reaches it. Only the timer host's thread runs IRQ handlers;
// the main flow runs between them, as a processor does between interrupts.
#pragma once

void raiseIrq(int irq);                  // timer thread: one interrupt request, delivered at once where it may be
void deliverPendingIrqs();               // timer thread: run a waiting request now deliverable
bool irqWaiting();                       // a request waits, masked or behind the one in service
bool inInterruptHandler();               // this thread is inside an IRQ handler
void awaitInterruptHandlers();           // main flow: returns once no IRQ handler runs (at once inside one)
