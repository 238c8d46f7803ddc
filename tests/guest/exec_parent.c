/* A loader as console menus are: it copies a second program's text into place with plain CPU stores,
   quiets the machine the way the libraries do before Exec (drawing finished, the pads stopped,
   interrupts off, the default interrupt exit back and the kernel's own handlers told to clear their
   sources), flushes the instruction cache and enters the program with two arguments. The program
   (exec_child.c) goes on with the record this one began. */
#include "kernel_guest.h"

STUB(k_stop_pad, 0xB0, 0x14); STUB(k_reset_entry_int, 0xB0, 0x18); STUB(k_change_clear_pad, 0xB0, 0x5B);
STUB(k_change_clear_rcnt, 0xC0, 0x0A); STUB(k_flush_cache, 0xA0, 0x44); STUB(k_exec, 0xA0, 0x43);
STUB(k_printf, 0xA0, 0x3F);

u32 k_stop_pad(void); u32 k_reset_entry_int(void); u32 k_change_clear_pad(u32); u32 k_change_clear_rcnt(u32, u32);
void k_flush_cache(void); u32 k_exec(u32*, u32, const char* const*); int k_printf(const char*, ...);

/* The second program, a whole PS-X EXE, kept in this one's data. */
extern const u32 child_exe[];
__asm__(".section .rodata.child,\"a\"\n.balign 4\n.globl child_exe\nchild_exe:\n.incbin \"" EXEC_CHILD_EXE
        "\"\n.previous\n");

static const char* const args[] = {"first", "second"};

/* DrawSync as the library waits: until the GPU takes commands again. */
static void draw_sync(void) {
    while (!(REG32(0x1F801814u) & 0x04000000u)) {
    }
}

void guest_main(void) {
    begin();
    u32 header[15];
    for (u32 i = 0; i < 15u; ++i) header[i] = i < 10u ? child_exe[4u + i] : 0;
    const u32 text = header[2], size = header[3];
    check(1, text, 0x80030000u);
    check(2, size > 0 && size < 0x10000u, 1);
    /* word by word, as memcpy moves aligned words */
    volatile u32* dst = (volatile u32*)text;
    const u32* src = child_exe + 0x800u / 4u;
    for (u32 i = 0; i < size / 4u; ++i) dst[i] = src[i];
    k_printf("exec parent: %u bytes at %08X, entry %08X\n", size, text, header[0]);

    draw_sync();
    k_stop_pad();
    __asm__ volatile("mtc0 $zero, $12\n nop\n nop");
    k_reset_entry_int();
    k_change_clear_pad(1);
    for (u32 n = 0; n < 4u; ++n) k_change_clear_rcnt(n, 1);
    k_flush_cache();
    k_exec(header, 2, args);
    check(3, 0, 1); /* Exec does not come back */
    finish();
    for (;;) {
    }
}
