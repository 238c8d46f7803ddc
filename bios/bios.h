/* Quenvar BIOS: shared declarations. Naming decides placement (see bios.ld): functions and tables
   whose names begin with k_ are the RAM-resident kernel (copied to 0x500), sh_ the shell (copied to
   0x30000); everything else stays in ROM. */
#ifndef QUENVAR_BIOS_H
#define QUENVAR_BIOS_H

typedef unsigned int u32;
typedef int s32;
typedef unsigned short u16;
typedef unsigned char u8;

#define REG32(a) (*(volatile u32*)(a))
#define I_STAT REG32(0x1F801070)
#define I_MASK REG32(0x1F801074)
#define GP0 REG32(0x1F801810)
#define GP1 REG32(0x1F801814)

#define IRQ_VBLANK 1u

/* Kernel state (kernel bss, outside the copied kernel image). */
extern volatile u32 k_vblank_count;
extern volatile u32 k_tty_head;
extern volatile u8 k_tty_ring[1024];

/* Kernel services (reached through the A0/B0/C0 vectors by guest code). */
void k_putchar(int c);
void k_puts(const char* s);
int k_printf(const char* fmt, ...);
void* k_memcpy(void* dst, const void* src, u32 n);
void* k_memset(void* dst, int c, u32 n);
u32 k_strlen(const char* s);

/* Calls through the vectors, as a program makes them. */
u32 bios_a0(u32 fn, u32 a0, u32 a1, u32 a2);
u32 bios_b0(u32 fn, u32 a0, u32 a1, u32 a2);
u32 bios_c0(u32 fn, u32 a0, u32 a1, u32 a2);
void bios_syscall(u32 code);

#endif
