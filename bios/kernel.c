/* Quenvar BIOS kernel: the exception handler with its interrupt chain, the service numbers we do
   not implement, and the A0/B0/C0 tables. Everything here is named k_ so that it is linked into the
   kernel image at 0x500. */
#include <stdarg.h>

#include "bios.h"

volatile u32 k_vblank_count;
volatile u32 k_irq_count;
u32 k_exc_stack[512];
u32 k_exec_saved[12];

/* Calls to service numbers without an implementation, and which numbers have been reported. */
u32 k_unimplemented_calls;
u32 k_unimplemented_seen[3][8];

extern k_int_elem* k_int_queue[4];

/* B0:19 HookEntryInt: when set, interrupts leave through this jump buffer instead of returning. */
u32* k_entry_hook;

/* ---- service numbers without an implementation: reported once each, all counted ---- */
u32 k_unimplemented(u32 vector, u32 fn) {
    k_unimplemented_calls = k_unimplemented_calls + 1;
    const u32 v = vector == 0xA0u ? 0u : vector == 0xB0u ? 1u : 2u;
    const u32 bit = fn & 0xFFu;
    if (!(k_unimplemented_seen[v][bit >> 5] & (1u << (bit & 31u)))) {
        k_unimplemented_seen[v][bit >> 5] |= 1u << (bit & 31u);
        k_printf("quenvar bios: %X0:%02X is not implemented\n", vector >> 4, fn);
    }
    return 0;
}

/* Runs the chain once. Returns the answers of the elements that claimed it (their first function
   returned non-zero), limited to `mask`: for an interrupt, the pending sources they served; a
   non-zero result says some element claimed the exception. */
u32 k_run_chain(u32 mask) {
    u32 claimed = 0;
    for (u32 p = 0; p < 4; ++p)
        for (k_int_elem* e = k_int_queue[p]; e; e = e->next) {
            if (!e->first) continue;
            const u32 r = e->first();
            if (!r) continue;
            claimed |= r & mask;
            if (e->second) e->second(r);
        }
    return claimed;
}

/* Which of the kernel's own handlers leave their source pending for the program (B0:5B
   ChangeClearPad(0), C0:0A ChangeClearRCnt(t, 0)): the pad's VBlank work, and root counters 0-3
   (3 counts VBlanks). Zero at reset: every handler acknowledges. */
u32 k_pad_keeps_irq;
u32 k_rcnt_keeps_irq[4];
extern u32 k_irq_autoack; /* k_system.c: C0:0D SetIrqAutoAck */

u32 k_change_clear_pad(u32 clear) {
    const u32 old = !k_pad_keeps_irq;
    k_pad_keeps_irq = !clear;
    return old;
}

u32 k_change_clear_rcnt(u32 counter, u32 clear) {
    if (counter > 3u) return 0;
    const u32 old = !k_rcnt_keeps_irq[counter];
    k_rcnt_keeps_irq[counter] = !clear;
    return old;
}

/* Interrupts: the kernel's own sources (VBlank, the root counters, pads, CD-ROM, SIO) deliver their
   events first, then the chain runs. Acknowledged are only the sources
   served here: VBlank and the counters unless their handlers were told to leave them, and what a
   chain element's first function claimed (the pending bits of its answer). Everything else stays
   pending for the program's own handler (B0:19), which reads I_STAT itself. */
void k_irq(void) {
    u32 pending = I_STAT & I_MASK;
    u32 served = 0;
    k_irq_count = k_irq_count + 1;
    if (pending & IRQ_VBLANK) {
        k_vblank_count = k_vblank_count + 1;
        k_card_vblank();
        k_pad_vblank();
        k_deliver_event(EV_CLASS_RCNT(3), EV_SPEC_INT);
        if (!k_pad_keeps_irq || !k_rcnt_keeps_irq[3]) served |= IRQ_VBLANK;
        pending |= I_STAT & I_MASK & ~IRQ_VBLANK; /* what came up while the pads were read */
    }
    for (u32 n = 0; n < 3; ++n)
        if (pending & (IRQ_TIMER0 << n)) {
            k_deliver_event(EV_CLASS_RCNT(n), EV_SPEC_INT);
            if (!k_rcnt_keeps_irq[n]) served |= IRQ_TIMER0 << n;
        }
    if (pending & IRQ_CDROM) k_deliver_event(EV_CLASS_CDROM, EV_SPEC_INT);
    if (pending & IRQ_SIO0) k_deliver_event(EV_CLASS_SIO, EV_SPEC_INT);
    served |= k_run_chain(pending);
    served |= pending & k_irq_autoack; /* C0:0D: the sources the program asked the kernel to clear */
    if (served) I_STAT = ~served;
}

u32 k_hook_entry_int(u32* jmpbuf) {
    k_entry_hook = jmpbuf;
    return 1;
}
u32 k_reset_entry_int(void) {
    k_entry_hook = 0;
    return 1;
}

/* ---- exceptions: the interrupted context is in the current thread's control block ---- */
u32 k_run_chain(u32 mask);
void k_exception(void);
/* Returns 0 to resume the current thread, or the hook's jump buffer to leave through it. */
u32 k_exc_main(u32 cause, u32 epc) {
    u32* tcb = (u32*)k_pcb[0];
    const u32 code = (cause >> 2) & 31u;
    if (code == 0) {
        k_irq();
        return (u32)k_entry_hook;
    }
    if (code == 8) {
        /* SYSCALL: 0 does nothing, 1 enters and 2 leaves a critical section (the mode the exit
           restores), 3 changes the current thread (the exit then restores the new one); any other
           number delivers the kernel's syscall event. */
        const u32 a0 = tcb[TCB_REG(4)];
        tcb[TCB_PC] = epc + 4u;
        if (a0 == 1u) {
            tcb[TCB_REG(2)] = (tcb[TCB_SR] >> 2) & 1u;
            tcb[TCB_SR] &= ~4u;
        } else if (a0 == 2u) {
            tcb[TCB_SR] |= 0x404u;
        } else if (a0 == 3u) {
            u32* next = (u32*)tcb[TCB_REG(5)];
            if (next && next[TCB_STATUS] == TCB_IN_USE) k_pcb[0] = (u32)next;
        } else if (a0 != 0u) {
            k_deliver_event(EV_CLASS_SYSCALL, EV_SPEC_SYSCALL);
        }
        return 0;
    }
    /* Any other exception: the hooked handlers may claim it (and move the resume PC in the block);
       unclaimed, it goes to A0:40 through the table, as programs that put their own handler there
       expect. The kernel's own reports it and gives up on the program; one that returns resumes the
       thread where its block says. */
    if (k_run_chain(0xFFFFFFFFu)) return 0;
    ((void (*)(void))K_A0_TABLE[0x40])();
    return 0;
}

/* ---- small services that belong nowhere else ---- */
u32 k_nothing(void) { return 0; }
u32 k_get_c0_table(void);
u32 k_get_b0_table(void);

/* The table declarations live with the services they name. */
void k_deliver_event(u32, u32);
u32 k_close_event(u32), k_wait_event(u32), k_test_event(u32), k_disable_event(u32), k_undeliver_event(u32, u32);
u32 k_open_thread(u32, u32, u32), k_close_thread(u32), k_change_thread(u32);
u32 k_set_rcnt(u32, u32, u32), k_get_rcnt(u32), k_start_rcnt(u32), k_stop_rcnt(u32), k_reset_rcnt(u32);
u32 k_init_pad(u8*, u32, u8*, u32), k_start_pad(void), k_stop_pad(void), k_pad_init_and_start(u32, u32*, u32, u32);
u32 k_pad_get_buttons(void);
void k_exc_return(void), k_event_return(void);
int k_setjmp(u32*);
void k_longjmp(u32*, int);
u32 k_init_card(u32), k_start_card(void), k_stop_card(void), k_card_write(u32, u32, u8*), k_card_read(u32, u32, u8*);
u32 k_card_allow_new(void), k_card_status(u32), k_card_info(u32), k_card_load(u32);

/* libc-like services (k_libc.c). */
int k_abs(int), k_atoi(const char*), k_strncmp(const char*, const char*, u32), k_memcmp(const void*, const void*, u32);
long k_strtol(const char*, char**, int);
char *k_strcat(char*, const char*), *k_strncat(char*, const char*, u32), *k_strncpy(char*, const char*, u32);
char *k_strchr(const char*, int), *k_strrchr(const char*, int), *k_strpbrk(const char*, const char*);
char *k_strstr(const char*, const char*), *k_strtok(char*, const char*);
u32 k_strspn(const char*, const char*), k_strcspn(const char*, const char*);
int k_tolower(int);
void k_bcopy(const void*, void*, u32), k_bzero(void*, u32);
int k_bcmp(const void*, const void*, u32);
void *k_memmove(void*, const void*, u32), *k_memchr(const void*, int, u32);
int k_rand(void);
void k_srand(u32);
void *k_malloc(u32), *k_calloc(u32, u32), *k_realloc(void*, u32);
void k_free(void*), k_init_heap(void*, u32);
char* k_gets(char*);
int k_getchar(void);
int k_todigit(int);

/* Files and executables (k_files.c, k_exec.c). */
int k_file_write(int, const void*, u32);
u32 k_firstfile(const char*, u32*), k_nextfile(u32*);
u32 k_load_exec(const char*, u32, u32), k_load_test(const char*, k_exec_header*), k_load(const char*, k_exec_header*);
u32 k_file_erase(const char*), k_file_rename(const char*, const char*), k_file_format(const char*);

/* The services of this families, each with its own file. */
void k_unresolved_exception(void), k_init_vectors(void), k_install_exception_vector(void), k_flush_cache(void);
void k_system_error(u32, u32);
u32 k_get_sysinfo(u32), k_get_sys_sp(void), k_set_mem_size(u32), k_enqueue_kernel_handlers(u32);
u32 k_set_irq_auto_ack(u32, u32), k_free_event_slot(void), k_free_thread_slot(void);
void k_set_conf(u32, u32, u32), k_get_conf(u32*, u32*, u32*), k_warm_boot(void), k_sys_init_kernel_vars(void);
void *k_kernel_malloc(u32), k_sys_init_memory(void*, u32);
u32 k_kernel_free(void*);
char* k_atob(const char*, int*);
double k_strtod(const char*, char**), k_atof(const char*);
void k_qsort(void*, u32, u32, int (*)(const void*, const void*));
void *k_lsearch(const void*, void*, u32, u32, int (*)(const void*, const void*));
void *k_bsearch(const void*, void*, u32, u32, int (*)(const void*, const void*));
void k_program_exit(int);
u32 k_get_last_error(void), k_get_last_file_error(int), k_file_undelete(const char*), k_file_cd(const char*);
u32 k_file_isatty(int), k_file_ioctl(int, u32, u32);
int k_file_getc(int), k_file_putc(int, int);
u32 k_add_device(const u32*), k_del_device(const char*), k_test_device(const char*), k_kernel_redirect(u32);
void k_install_devices(u32), k_print_devices(void);
void k_gpu_dw(u32, u32, u32, u32, const u32*), k_gpu_send_dma(u32, u32, u32, u32, const u32*), k_gpu_gp1(u32);
int k_gpu_cw(u32), k_gpu_sync(void);
void k_gpu_cwp(const u32*, u32), k_gpu_send_list(const u32*), k_gpu_abort_dma(void);
u32 k_gpu_status(void);
u32 k_cd_init(void), k_cd_remove(void), k_cd_get_lbn(const char*), k_cd_read_sector(u32, u32, void*);
u32 k_cd_get_status(void), k_cd_async_get_status(u8*), k_cd_async_seek(const u8*), k_cd_async_read(u32, void*, u32);
u32 k_cd_async_set_mode(u32), k_cd_io_irq_first(void), k_cd_dma_irq_first(void), k_cd_io_irq_second(u32);
u32 k_cd_dma_irq_second(u32), k_cd_int5_code(u32*, u32*), k_cd_set_auto_abort(u32, u32);
u32 k_enqueue_cd_intr(void), k_dequeue_cd_intr(void);
u32 k_enq_int(u32, k_int_elem*), k_deq_int(u32, k_int_elem*);
int k_sprintf(char*, const char*, ...);
void k_card_done_ok(void), k_card_done_error(void), k_card_done_busy(void), k_card_done_new(void);
u32 k_card_set_auto_format(u32), k_card_write_test(u32), k_card_last_port_get(void);
u32 k_card_set_find_mode(u32), k_card_get_find_mode(void), k_card_wait_status(u32);
int k_circ_putc(int, u32*), k_circ_getc(u32*);
void k_cdev_input(u32*, int), k_cdev_scan(void), k_ioabort_raw(int), k_ioabort(const char*, const char*);
u32 k_dev_tty_init(void), k_dev_tty_open(u32*, const char*, u32), k_dev_tty_ioctl(u32*, u32, u32);
int k_dev_tty_in_out(u32*, u32);
u32 k_dev_sio_init(void), k_dev_sio_open(u32*, const char*, u32), k_dev_sio_ioctl(u32*, u32, u32);
int k_dev_sio_in_out(u32*, u32);
void k_jump_to_zero(void);
u32 k_krom2_raw_add(u32), k_krom2_offset(u32);

/* ---- the vector tables ---- */
#define T(fn) ((u32)(fn))
const u32 k_table_a[K_A0_ENTRIES] = {
    [0x00] = T(k_file_open), [0x01] = T(k_file_lseek), [0x02] = T(k_file_read), [0x03] = T(k_file_write),
    [0x04] = T(k_file_close), [0x0A] = T(k_todigit), [0x0C] = T(k_strtol), [0x0D] = T(k_strtol),
    [0x0E] = T(k_abs), [0x0F] = T(k_abs), [0x10] = T(k_atoi), [0x11] = T(k_atoi), [0x13] = T(k_setjmp),
    [0x14] = T(k_longjmp), [0x15] = T(k_strcat), [0x16] = T(k_strncat), [0x17] = T(k_strcmp),
    [0x18] = T(k_strncmp), [0x19] = T(k_strcpy), [0x1A] = T(k_strncpy), [0x1B] = T(k_strlen),
    [0x1C] = T(k_strchr), [0x1D] = T(k_strrchr), [0x1E] = T(k_strchr), [0x1F] = T(k_strrchr),
    [0x20] = T(k_strpbrk), [0x21] = T(k_strspn), [0x22] = T(k_strcspn), [0x23] = T(k_strtok),
    [0x24] = T(k_strstr), [0x25] = T(k_toupper), [0x26] = T(k_tolower), [0x27] = T(k_bcopy),
    [0x28] = T(k_bzero), [0x29] = T(k_bcmp), [0x2A] = T(k_memcpy), [0x2B] = T(k_memset),
    [0x2C] = T(k_memmove), [0x2D] = T(k_memcmp), [0x2E] = T(k_memchr), [0x2F] = T(k_rand),
    [0x30] = T(k_srand), [0x33] = T(k_malloc), [0x34] = T(k_free), [0x37] = T(k_calloc),
    [0x38] = T(k_realloc), [0x39] = T(k_init_heap), [0x3B] = T(k_getchar), [0x3C] = T(k_putchar),
    [0x3D] = T(k_gets), [0x3E] = T(k_puts), [0x3F] = T(k_printf), [0x41] = T(k_load_test),
    [0x42] = T(k_load), [0x43] = T(k_exec), [0x44] = T(k_flush_cache), [0x51] = T(k_load_exec),
    [0x55] = T(k_nothing), [0x70] = T(k_nothing), [0x71] = T(k_cd_init), [0x72] = T(k_cd_remove), [0x96] = T(k_nothing), [0x97] = T(k_nothing),
    [0x99] = T(k_nothing), [0xA1] = T(k_system_error), [0xAB] = T(k_card_info), [0xAC] = T(k_card_load),
    [0xB4] = T(k_get_sysinfo),
    [0x05] = T(k_file_ioctl), [0x06] = T(k_program_exit), [0x07] = T(k_file_isatty), [0x08] = T(k_file_getc),
    [0x09] = T(k_file_putc), [0x0B] = T(k_atof), [0x12] = T(k_atob), [0x31] = T(k_qsort), [0x32] = T(k_strtod),
    [0x35] = T(k_lsearch), [0x36] = T(k_bsearch), [0x3A] = T(k_program_exit), [0x40] = T(k_unresolved_exception),
    [0x45] = T(k_init_vectors), [0x46] = T(k_gpu_dw), [0x47] = T(k_gpu_send_dma), [0x48] = T(k_gpu_gp1),
    [0x49] = T(k_gpu_cw), [0x4A] = T(k_gpu_cwp), [0x4B] = T(k_gpu_send_list), [0x4C] = T(k_gpu_abort_dma),
    [0x4D] = T(k_gpu_status), [0x4E] = T(k_gpu_sync), [0x4F] = T(k_system_error), [0x50] = T(k_system_error),
    [0x52] = T(k_get_sys_sp), [0x53] = T(k_system_error), [0x54] = T(k_cd_init), [0x56] = T(k_cd_remove),
    [0x57 ... 0x5A] = T(k_nothing), [0x73 ... 0x77] = T(k_nothing), [0x78] = T(k_cd_async_seek),
    [0x79 ... 0x7B] = T(k_nothing), [0x7C] = T(k_cd_async_get_status), [0x7D] = T(k_nothing),
    [0x7E] = T(k_cd_async_read), [0x7F ... 0x80] = T(k_nothing), [0x81] = T(k_cd_async_set_mode),
    [0x82 ... 0x8F] = T(k_nothing), [0x90] = T(k_cd_io_irq_first), [0x91] = T(k_cd_dma_irq_first),
    [0x92] = T(k_cd_io_irq_second), [0x93] = T(k_cd_dma_irq_second), [0x94] = T(k_cd_int5_code),
    [0x95] = T(k_cd_init), [0x98] = T(k_nothing), [0x9A ... 0x9B] = T(k_system_error), [0x9C] = T(k_set_conf),
    [0x9D] = T(k_get_conf), [0x9E] = T(k_cd_set_auto_abort), [0x9F] = T(k_set_mem_size), [0xA0] = T(k_warm_boot),
    [0xA2] = T(k_enqueue_cd_intr), [0xA3] = T(k_dequeue_cd_intr), [0xA4] = T(k_cd_get_lbn),
    [0xA5] = T(k_cd_read_sector), [0xA6] = T(k_cd_get_status), [0xA7] = T(k_card_done_ok),
    [0xA8] = T(k_card_done_error), [0xA9] = T(k_card_done_busy), [0xAA] = T(k_card_done_new),
    [0xAD] = T(k_card_set_auto_format), [0xAE] = T(k_card_done_new), [0xAF] = T(k_card_write_test),
    [0xB0 ... 0xB1] = T(k_nothing), [0xB2] = T(k_ioabort_raw), [0xB3] = T(k_nothing),
    /* the kernel's own devices' functions */
    [0x5B] = T(k_dev_tty_init), [0x5C] = T(k_dev_tty_open), [0x5D] = T(k_dev_tty_in_out), [0x5E] = T(k_dev_tty_ioctl),
    [0x5F] = T(k_dev_cd_open), [0x60] = T(k_dev_cd_read), [0x61] = T(k_dev_cd_close), [0x62] = T(k_dev_cd_firstfile),
    [0x63] = T(k_dev_cd_nextfile), [0x64] = T(k_dev_cd_chdir), [0x65] = T(k_dev_card_open),
    [0x66] = T(k_dev_card_read), [0x67] = T(k_dev_card_write), [0x68] = T(k_dev_card_close),
    [0x69] = T(k_dev_card_firstfile), [0x6A] = T(k_dev_card_nextfile), [0x6B] = T(k_dev_card_erase),
    [0x6C] = T(k_dev_card_undelete), [0x6D] = T(k_dev_card_format), [0x6E] = T(k_dev_card_rename),
    [0x6F] = T(k_dev_card_clear_error),
};
const u32 k_table_b[0x60] = {
    [0x02] = T(k_set_rcnt), [0x03] = T(k_get_rcnt), [0x04] = T(k_start_rcnt), [0x05] = T(k_stop_rcnt),
    [0x06] = T(k_reset_rcnt), [0x07] = T(k_deliver_event), [0x08] = T(k_open_event), [0x09] = T(k_close_event),
    [0x0A] = T(k_wait_event), [0x0B] = T(k_test_event), [0x0C] = T(k_enable_event), [0x0D] = T(k_disable_event),
    [0x0E] = T(k_open_thread), [0x0F] = T(k_close_thread), [0x10] = T(k_change_thread), [0x12] = T(k_init_pad),
    [0x13] = T(k_start_pad), [0x14] = T(k_stop_pad), [0x15] = T(k_pad_init_and_start),
    [0x16] = T(k_pad_get_buttons), [0x17] = T(k_exc_return), [0x18] = T(k_reset_entry_int),
    [0x19] = T(k_hook_entry_int), [0x20] = T(k_undeliver_event), [0x32] = T(k_file_open),
    [0x33] = T(k_file_lseek), [0x34] = T(k_file_read), [0x35] = T(k_file_write), [0x36] = T(k_file_close),
    [0x3D] = T(k_putchar), [0x3F] = T(k_puts), [0x41] = T(k_file_format), [0x42] = T(k_firstfile),
    [0x43] = T(k_nextfile), [0x44] = T(k_file_rename), [0x45] = T(k_file_erase), [0x4A] = T(k_init_card),
    [0x4B] = T(k_start_card), [0x4C] = T(k_stop_card), [0x4E] = T(k_card_write), [0x4F] = T(k_card_read),
    [0x50] = T(k_card_allow_new), [0x56] = T(k_get_c0_table), [0x57] = T(k_get_b0_table),
    [0x5B] = T(k_change_clear_pad), [0x5C] = T(k_card_status), [0x5D] = T(k_card_wait_status),
    [0x00] = T(k_kernel_malloc), [0x01] = T(k_kernel_free), [0x37] = T(k_file_ioctl), [0x38] = T(k_program_exit),
    [0x39] = T(k_file_isatty), [0x3A] = T(k_file_getc), [0x3B] = T(k_file_putc), [0x3C] = T(k_getchar),
    [0x3E] = T(k_gets), [0x40] = T(k_file_cd), [0x46] = T(k_file_undelete), [0x47] = T(k_add_device),
    [0x48] = T(k_del_device), [0x49] = T(k_print_devices), [0x4D] = T(k_card_info), [0x54] = T(k_get_last_error),
    [0x55] = T(k_get_last_file_error), [0x58] = T(k_card_last_port_get), [0x59] = T(k_test_device),
    /* numbers the console's kernel answers with a system error */
    [0x1A ... 0x1F] = T(k_system_error), [0x21 ... 0x23] = T(k_system_error), [0x2A ... 0x2B] = T(k_system_error),
    [0x30 ... 0x31] = T(k_system_error), [0x52] = T(k_system_error), [0x5A] = T(k_system_error),
    /* numbers that leave to address 0 */
    [0x11] = T(k_jump_to_zero), [0x24 ... 0x29] = T(k_jump_to_zero), [0x2C ... 0x2F] = T(k_jump_to_zero),
    [0x51] = T(k_krom2_raw_add), [0x53] = T(k_krom2_offset),
};
const u32 k_table_c[0x20] = {
    [0x02] = T(k_enq_int), [0x03] = T(k_deq_int), [0x04] = T(k_free_event_slot), [0x05] = T(k_free_thread_slot),
    [0x0A] = T(k_change_clear_rcnt),
    [0x00] = T(k_enqueue_kernel_handlers), [0x01] = T(k_enqueue_kernel_handlers), [0x06] = T(k_exception),
    [0x07] = T(k_install_exception_vector), [0x08] = T(k_sys_init_memory), [0x09] = T(k_sys_init_kernel_vars),
    [0x0B] = T(k_system_error), [0x0C] = T(k_enqueue_kernel_handlers), [0x0D] = T(k_set_irq_auto_ack),
    [0x12] = T(k_install_devices), [0x1A] = T(k_card_set_find_mode), [0x1D] = T(k_card_get_find_mode),
    [0x13] = T(k_nothing), [0x14] = T(k_nothing), [0x1B] = T(k_kernel_redirect), [0x1C] = T(k_nothing),
    [0x15] = T(k_cdev_input), [0x16] = T(k_cdev_scan), [0x17] = T(k_circ_getc), [0x18] = T(k_circ_putc),
    [0x19] = T(k_ioabort), [0x0E] = T(k_dev_sio_init), [0x0F] = T(k_dev_sio_open), [0x10] = T(k_dev_sio_in_out),
    [0x11] = T(k_dev_sio_ioctl),
};

u32 k_get_c0_table(void) { return (u32)k_table_c; }
u32 k_get_b0_table(void) { return (u32)k_table_b; }
