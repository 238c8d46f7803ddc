/* C0:0D SetIrqAutoAck for the DMA interrupt, as libraries use it, with the program's own interrupt
   handler hooked in (B0:19): after SetIrqAutoAck(3, 1) the kernel's handler acknowledges a finished
   DMA's interrupt itself and the hook finds its I_STAT bit clear; after SetIrqAutoAck(3, 0) the bit
   stays pending for the hook, which acknowledges it. Each transfer is a GPU linked list sent by
   DMA, started with the channel's words in the order SDKs write them. */
#include "kernel_guest.h"

STUB(k_hook_entry_int, 0xB0, 0x19); STUB(k_reset_entry_int, 0xB0, 0x18);
STUB(k_return_from_exception, 0xB0, 0x17); STUB(k_set_irq_auto_ack, 0xC0, 0x0D); STUB(k_printf, 0xA0, 0x3F);

u32 k_hook_entry_int(u32*); u32 k_reset_entry_int(void); void k_return_from_exception(void);
u32 k_set_irq_auto_ack(u32, u32); int k_printf(const char*, ...);

#define I_STAT REG32(0x1F801070u)
#define I_MASK REG32(0x1F801074u)
#define DPCR REG32(0x1F8010F0u)
#define DICR REG32(0x1F8010F4u)
#define GPU_MADR REG32(0x1F8010A0u)
#define GPU_BCR REG32(0x1F8010A4u)
#define GPU_CHCR REG32(0x1F8010A8u)
#define GP1 REG32(0x1F801814u)
#define IRQ_VBLANK 0x01u
#define IRQ_DMA 0x08u
#define DICR_MASTER (1u << 23)
#define DICR_GPU_ENABLE (1u << 18)
#define DICR_GPU_FLAG (1u << 26)

static void critical_enter(void) { __asm__ volatile("li $a0, 1\n syscall 0" ::: "a0", "v0", "memory"); }
static void critical_exit(void) { __asm__ volatile("li $a0, 2\n syscall 0" ::: "a0", "v0", "memory"); }

/* The hook: for an interrupt that ended a GPU transfer it notes whether I_STAT still held the DMA
   bit, then clears the channel's flag and acknowledges what is still pending. */
static u32 handler_stack[256];
static u32 hook_buf[12];
static volatile u32 hook_calls, transfers, dma_bit_seen, left_pending;

static void irq_handler(void) {
    const u32 stat = I_STAT;
    hook_calls = hook_calls + 1;
    if (DICR & DICR_GPU_FLAG) {
        transfers = transfers + 1;
        dma_bit_seen = stat & IRQ_DMA;
        DICR = DICR_MASTER | DICR_GPU_ENABLE | DICR_GPU_FLAG; /* the flag clears when written with 1 */
    }
    left_pending |= stat & I_MASK & ~IRQ_VBLANK;
    I_STAT = ~(stat & IRQ_DMA);
    k_return_from_exception();
}

static void install_handler(void) {
    u32 gp;
    __asm__ volatile("move %0, $gp" : "=r"(gp));
    for (u32 i = 0; i < 12; ++i) hook_buf[i] = 0;
    hook_buf[0] = (u32)irq_handler;
    hook_buf[1] = (u32)&handler_stack[252];
    hook_buf[11] = gp;
    k_hook_entry_int(hook_buf);
}

static u32 gpu_list[4] __attribute__((aligned(4)));
static void send_and_wait(void) {
    gpu_list[0] = (3u << 24) | 0xFFFFFFu;     /* three words, then the end of the list */
    gpu_list[1] = 0x02000000u;                /* fill */
    gpu_list[2] = 0;
    gpu_list[3] = (16u << 16) | 16u;
    const u32 t = transfers;
    GP1 = 0x04000002u;                        /* DMA to GP0 */
    DPCR = DPCR | 0x800u;                     /* GPU channel on */
    GPU_BCR = 0;
    GPU_MADR = (u32)gpu_list & 0xFFFFFFu;
    GPU_CHCR = 0x01000401u;                   /* linked list from RAM, start */
    while (transfers == t) {
    }
}

void guest_main(void) {
    begin();
    critical_enter();
    install_handler();
    check(1, k_set_irq_auto_ack(3, 1), 0);
    DICR = DICR_MASTER | DICR_GPU_ENABLE;
    I_MASK = IRQ_VBLANK | IRQ_DMA;
    critical_exit();

    /* the kernel acknowledges: the hook finds the bit clear */
    send_and_wait();
    check(2, transfers, 1);
    check(3, dma_bit_seen, 0);
    send_and_wait();
    check(4, dma_bit_seen, 0);

    /* the kernel leaves it: the bit is pending when the hook runs */
    critical_enter();
    check(10, k_set_irq_auto_ack(3, 0), 1);
    check(11, k_set_irq_auto_ack(3, 0), 0);
    critical_exit();
    send_and_wait();
    check(12, transfers, 3);
    check(13, dma_bit_seen, IRQ_DMA);
    check(14, I_STAT & IRQ_DMA, 0);           /* acknowledged by the hook, nothing left over */

    /* and on again */
    critical_enter();
    check(20, k_set_irq_auto_ack(3, 1), 0);
    critical_exit();
    send_and_wait();
    check(21, dma_bit_seen, 0);
    check(22, left_pending, IRQ_DMA);         /* only the transfer while the kernel left it */

    critical_enter();
    I_MASK = IRQ_VBLANK;
    DICR = 0;
    k_reset_entry_int();
    critical_exit();
    note(0, hook_calls);
    k_printf("autoack: %u checks, %u failed\n", g_checks, g_fails);
    finish();
    for (;;) {
    }
}
