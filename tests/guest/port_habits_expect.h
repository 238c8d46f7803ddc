// What the console answers to port_habits.c: its result slots, in the order the program fills them
// (and prints them as "ports: NN XXXXXXXX" lines).
#pragma once

#include <cstdint>

// Pairs each result word the guest program stores with the value expected there and a label, as
// constant data with no code of its own. A row is tied to the program only by its slot number, so
// a change to the slots there needs the same change here.
struct PortSlot {
    // Index in 32-bit words from 0x80100100, so slot 13 is at 0x80100134.
    unsigned at;
    // The word as stored, often not the raw register: slot 10 is GPUSTAT masked to one bit, slots
    // 4 and 9 are a before/after XOR where 0 means unchanged, and slots 29, 37 and 41-44 are 0 or
    // 1.
    uint32_t console;
    // Some labels read on from the row before, such as slots 1 and 27, so they rely on the row
    // order.
    const char* what;
};

// Rows run from 0 to 44 without gaps, matching the program's print loop. The VRAM rows follow from
// pixels packed low half first across row ends: the 3x2 read takes 1111 2222 3333, then 5555 6666
// 7777, giving 22221111, 55553333 and 77776666.
inline constexpr PortSlot kPortSlots[] = {
    {0, 0, "E1 bit 11 without GP1 09's permission"},
    {1, 0x8000, "with it"},
    {2, 0, "permission taken back"},
    {3, 0x8000, "GP1 20 with 501h"},
    {4, 0, "GP1 0A-0F and 21-3F change nothing"},
    {5, 0, "GP1 43 = 03: display on"},
    {6, 0x00800000, "GP1 43 = 03: display off"},
    {7, 2, "GP1 D0 = 10: GPU version"},
    {8, 0x8000, "GP1 C9 = 09"},
    {9, 0, "GP0 03-1E, E0 and E7-FF change nothing"},
    {10, 0x01000000, "GP0 1F: GPUSTAT's interrupt bit"},
    {11, 2, "GP0 1F: I_STAT bit 1"},
    {12, 0, "GP1 02 acknowledges it"},
    {13, 0x22221111, "1x1 read: the pixel and the next"},
    {14, 0, "the 1x1 read is over"},
    {15, 0x22221111, "3x1 read, first word"},
    {16, 0x44443333, "3x1 read, last word"},
    {17, 0, "the 3x1 read is over"},
    {18, 0x22221111, "3x2 read, row 300"},
    {19, 0x55553333, "3x2 read, across the rows"},
    {20, 0x77776666, "3x2 read, row 301"},
    {21, 0, "the 3x2 read is over"},
    {22, 0x66662222, "1x2 read"},
    {23, 0, "the 1x2 read is over"},
    {24, 0x3B3B3B33, "DPCR reads as written"},
    {25, 0x50000002, "OTC CHCR keeps bits 28 and 30 and reads bit 1 set"},
    {26, 0x01000002, "OTC started without its trigger waits"},
    {27, 0xAAAAAAAA, "and writes nothing"},
    {28, 0x00000002, "OTC with its trigger completes"},
    {29, 1, "OTC: the last entry links to the one below"},
    {30, 0x00FFFFFF, "OTC: the first entry ends the list"},
    {31, 0x04040000, "a list whose first node ends it sets the enabled flag without the master bit"},
    {32, 0x00FFFFFF, "MADR holds the end marker"},
    {33, 0x84840000, "with the master bit: flag and bit 31"},
    {34, 0x00000000, "acknowledged"},
    {35, 0x0000, "SPUSTAT, transfers stopped"},
    {36, 0x02A0, "SPUSTAT in DMA write mode: mode bits, bit 7, read request"},
    {37, 1, "the wait for the read request after the upload ends"},
    {38, 0x02A0, "SPUSTAT after the upload"},
    {39, 0x01B0, "SPUSTAT in DMA read mode: write request"},
    {40, 0x0010, "SPUSTAT in manual write mode"},
    {41, 1, "a quad 1100 wide: its first triangle"},
    {42, 1, "a quad 1100 wide: its second triangle"},
    {43, 1, "a quad 620 tall: its first triangle"},
    {44, 1, "a quad 620 tall: its second triangle"},
};
