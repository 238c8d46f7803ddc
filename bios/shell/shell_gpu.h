/* Quenvar BIOS shell: display lists in RAM, the ordering table and the GPU/DMA ports they go through. */
#ifndef QUENVAR_SHELL_GPU_H
#define QUENVAR_SHELL_GPU_H

#include "bios.h"

#define SH_SCREEN_W 320
#define SH_SCREEN_H 240
#define SH_BUFFER_Y(b) ((b) ? 256u : 0u) /* the two frame buffers, one above the other */

/* The 64x64 direct-colour texture sits right of both frame buffers. */
#define SH_TEX_X 640u
#define SH_TEX_Y 0u
#define SH_TEX_SIZE 64u
#define SH_TEXPAGE (0x100u | (SH_TEX_X / 64u)) /* 15-bit colours, page x 640, y 0, blend mode 0 */

/* Ordering-table slots, far (drawn first) to near. */
enum { SH_SLOT_TITLE = 1, SH_SLOT_SHADOW, SH_SLOT_GEMS, SH_SLOT_DISC, SH_SLOT_FLOOR, SH_SLOT_SUN, SH_SLOT_SKY,
       SH_SLOT_ENV, SH_OT_LEN };

#define DMA_MADR(c) REG32(0x1F801080u + 16u * (c))
#define DMA_BCR(c) REG32(0x1F801084u + 16u * (c))
#define DMA_CHCR(c) REG32(0x1F801088u + 16u * (c))
#define DMA_DPCR REG32(0x1F8010F0u)

void sh_gpu_dma_enable(void);
/* Starts a frame's list: clears the ordering table (channel 6) and empties the packet buffer. */
void sh_list_begin(void);
/* Reserves a packet of n words linked into the given slot; returns its first command word. */
u32* sh_packet(u32 slot, u32 n);
/* Sends the ordering table to GP0 through the linked-list DMA (channel 2) and waits for its end. */
void sh_list_draw(void);

/* Packed vertex, colour and texture words. */
static inline u32 sh_xy(s32 x, s32 y) { return ((u32)y << 16) | ((u32)x & 0xFFFFu); }
static inline u32 sh_rgb(u32 r, u32 g, u32 b) { return (b << 16) | (g << 8) | r; }

/* Sine of a 256-step angle, scaled by 4096. */
s32 sh_sin(u32 angle);
static inline s32 sh_cos(u32 angle) { return sh_sin(angle + 64u); }

void sh_texture_upload(void);
void sh_scene_build(u32 step, u32 buffer);
/* Draws a message (why the disc did not start) at the bottom of the screen. */
void sh_text_build(const char* message);

#endif
