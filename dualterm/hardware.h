// The terminal's ports: the PIT rates, the UART as both the interface
// input (modem-status lines) and the tone generator (0x55 frames back to
// back give a square wave of 57600 / divisor Hz on TxD), the PC speaker,
// and DTR keying.
#pragma once

#include <cstdint>

void set_tick(uint16_t divisor);
void set_hunt_tick();
void set_tone(uint16_t speaker_divisor);
void set_tx_tones(uint16_t speaker_divisor, uint8_t uart_divisor);
void set_uart_divisor(uint8_t d);
void tone_on();
void tone_off();
void tone_prime();
void monitor_tone_on();
void uart_init();

// DTR in the shadow and at the port.
void set_dtr(bool on);
// The modem-control shadow with RTS and OUT2 to the port.
void write_mcr();
// RTS on again at the port, the other lines as they are.
void set_rts();
