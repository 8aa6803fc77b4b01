// The timer interrupt that carries all signal work and keeps the DOS
// clock, the UART interrupt that keeps the tone going, the choice of shift
// and the monitor, and the direction: `reconfigure`, run on every mode or
// direction change, and receive and transmit set through it.
#pragma once

#include <cstdint>

void tick_handler();
void uart_handler();
void install_handlers();
void restore_handlers();

void reconfigure();
void reset_receive();
void set_receive();
void set_transmit();
void toggle_direction();

void toggle_monitor();
void select_shift(uint8_t index);
void dcd_indicator();
