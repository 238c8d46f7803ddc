/* A guest program booted from a disc by our BIOS, as a player's game: it prints one line on the TTY
   through the kernel's printf, leaves the same text at the start of the scratchpad (where the end of
   run report shows it), then counts VBlanks by polling the interrupt status forever. Built without a
   symbol list: the translator finds its code from the entry alone. */
typedef unsigned int u32;

__asm__(".section .text.b_printf,\"ax\"\n.set push\n.set noreorder\n.globl b_printf\nb_printf:\n"
        " li $t2, 0xA0\n jr $t2\n li $t1, 0x3F\n.set pop\n.previous\n");
int b_printf(const char* format, ...);

#define I_STAT (*(volatile u32*)0x1F801070u)
#define SCRATCH ((volatile u32*)0x1F800000u)

static const char kLine[] = "quenvar test game: hello from the disc";

__asm__(".section .text.start,\"ax\"\n.globl _start\n_start:\n"
        " la $t0, guest_main\n jr $t0\n nop\n.previous\n");

void guest_main(void) {
    b_printf("%s\n", kLine);
    /* Word stores, as the scratchpad takes them; the text ends with a zero word. */
    u32 i = 0;
    for (; i < sizeof kLine; i += 4) {
        u32 w = 0;
        for (u32 k = 0; k < 4 && i + k < sizeof kLine; ++k) w |= (u32)(unsigned char)kLine[i + k] << (8 * k);
        SCRATCH[i / 4] = w;
    }
    SCRATCH[i / 4] = 0;
    volatile u32 vblanks = 0;
    for (;;) {
        if (I_STAT & 1u) {
            I_STAT = ~1u;
            vblanks = vblanks + 1;
        }
    }
}
