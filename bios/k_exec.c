/* Quenvar BIOS kernel: PS-X EXE files (Load, Exec, LoadExec) and the disc boot: SYSTEM.CNF names the
   program (BOOT) and the kernel's sizes (TCB, EVENT) and stack (STACK). Every header field is checked
   before a byte is loaded, so a bad file never writes outside the program's own range. */
#include "bios.h"

#pragma GCC optimize("Os", "no-tree-loop-distribute-patterns") /* called seldom: small before fast */

#define RAM_BYTES 0x200000u
#define RAM_PROGRAM_LO 0x10000u /* below: the kernel's code and data */
#define DEFAULT_STACK 0x801FFF00u
#define DEFAULT_TCBS 4u
#define DEFAULT_EVENTS 16u

extern u32 k_sector[512];
extern u32 k_sector_lba;
u32 k_cnf_text[512];
char k_boot_path[80];

static u32 k_le(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((u32)p[3] << 24); }

/* A range of guest addresses inside the RAM a program may use (KUSEG, KSEG0 or KSEG1). */
static int k_in_program_ram(u32 addr, u32 size) {
    const u32 seg = addr >> 29;
    if (seg != 0 && seg != 4 && seg != 5) return 0;
    const u32 phys = addr & 0x1FFFFFFFu;
    return phys >= RAM_PROGRAM_LO && phys <= RAM_BYTES && size <= RAM_BYTES - phys;
}

/* The header's fields into `h`, checked: a text that fits the program's RAM and the file's `size`
   (bytes after the header). 0, or a K_BOOT_ code. */
static u32 k_exe_header(const u8* x, k_exec_header* h, u32 size) {
    if (k_strncasecmp((const char*)x, "PS-X EXE", 8)) return K_BOOT_BAD_EXE;
    u32* w = (u32*)h;
    for (u32 i = 0; i < 10u; ++i) w[i] = k_le(x + 0x10 + 4u * i);
    if (h->t_size == 0 || (h->t_size & 3u) || (h->t_addr & 3u) || (h->pc0 & 3u)) return K_BOOT_BAD_EXE;
    if (!k_in_program_ram(h->t_addr, h->t_size)) return K_BOOT_EXE_OUTSIDE_RAM;
    if (!k_in_program_ram(h->pc0, 4) || (h->b_size && !k_in_program_ram(h->b_addr, h->b_size)))
        return K_BOOT_EXE_OUTSIDE_RAM;
    return size < h->t_size ? K_BOOT_SHORT_EXE : 0;
}

u32 k_load_exe(const char* path, k_exec_header* h) {
    u32 lba, size;
    if (!k_iso_find(path, &lba, &size)) return K_BOOT_NO_EXE;
    if (size < 2048u) return K_BOOT_SHORT_EXE;
    if (!k_cd_read_sectors(lba, 1, k_sector)) return K_BOOT_READ_ERROR;
    k_sector_lba = 0;
    const u32 bad = k_exe_header((const u8*)k_sector, h, size - 2048u);
    if (bad) return bad;
    /* whole sectors straight into place, the last partial one through the sector buffer */
    u8* dst = (u8*)(h->t_addr | 0x80000000u);
    const u32 whole = h->t_size / 2048u, rest = h->t_size % 2048u;
    if (whole && !k_cd_read_sectors(lba + 1u, whole, dst)) return K_BOOT_READ_ERROR;
    if (rest) {
        if (!k_cd_read_sectors(lba + 1u + whole, 1, k_sector)) return K_BOOT_READ_ERROR;
        k_memcpy(dst + whole * 2048u, k_sector, rest);
    }
    return 0;
}

/* From any other device: through the file calls, the header, then the text. */
static u32 k_load_by_file(const char* name, k_exec_header* h) {
    const int fd = k_file_open(name, 1);
    if (fd < 0) return K_BOOT_NO_EXE;
    k_sector_lba = 0;
    u32 r = k_file_read_kernel(fd, k_sector, 2048u) == 2048 ? k_exe_header((const u8*)k_sector, h, 0xFFFFFFFFu)
                                                           : K_BOOT_SHORT_EXE;
    if (!r && k_file_read(fd, (void*)(h->t_addr | 0x80000000u), h->t_size) != (int)h->t_size) r = K_BOOT_SHORT_EXE;
    k_file_close(fd);
    return r;
}

static u32 k_sp(void) {
    u32 v;
    __asm__ volatile("move %0, $sp" : "=r"(v));
    return v;
}

u32 k_exec(k_exec_header* h, u32 argc, u32 argv) {
    if (h->b_size && k_in_program_ram(h->b_addr, h->b_size)) k_memset((void*)h->b_addr, 0, h->b_size);
    const u32 sp = h->s_addr ? h->s_addr + h->s_size : k_sp() - 16u;
    return k_exec_enter(h->pc0, h->gp0, sp, argc, argv);
}

/* Load (A0:42): the file after its device name; 1 with the header filled. The disc's files are read
   by sectors, any other device's through its functions. */
u32 k_load(const char* name, k_exec_header* h) {
    if (!name || !h) return 0;
    const char* path = name;
    while (*path && *path != ':') ++path;
    if (!*path) return 0;
    const u32 r = k_strncasecmp(name, "cdrom", 5) ? k_load_by_file(name, h) : k_load_exe(path + 1, h);
    if (r) k_printf("quenvar bios: load %s: %s\n", name, k_boot_message(r));
    return r == 0;
}

u32 k_load_test(const char* name, k_exec_header* h) { return k_load(name, h) ? h->pc0 : 0; }

/* LoadExec (A0:51): load, then run with the given stack; a program that cannot be loaded leaves the
   caller running. */
u32 k_load_exec(const char* name, u32 stack_base, u32 stack_offset) {
    k_exec_header h;
    if (!k_load(name, &h)) return 0;
    h.s_addr = stack_base;
    h.s_size = stack_offset;
    return k_exec(&h, 1, 0);
}

const char* const k_boot_messages[] = {
    [K_BOOT_NO_CNF] = "no SYSTEM.CNF or PSX.EXE on the disc",
    [K_BOOT_EMPTY_CNF] = "SYSTEM.CNF is empty",
    [K_BOOT_BAD_CNF] = "SYSTEM.CNF is garbled (no valid BOOT line)",
    [K_BOOT_NO_EXE] = "the program named by SYSTEM.CNF is not on the disc",
    [K_BOOT_BAD_EXE] = "the program is not a valid PS-X EXE",
    [K_BOOT_SHORT_EXE] = "the program file is truncated",
    [K_BOOT_EXE_OUTSIDE_RAM] = "the program loads outside RAM",
    [K_BOOT_READ_ERROR] = "the disc could not be read",
    [K_BOOT_RETURNED] = "the program returned",
    [K_BOOT_NO_ISO] = "the disc has no ISO9660 file system",
};

const char* k_boot_message(u32 status) {
    const char* m = status < sizeof(k_boot_messages) / sizeof(k_boot_messages[0]) ? k_boot_messages[status] : 0;
    return m ? m : "";
}

/* One hexadecimal value; 0 when the text holds none or something else follows it. */
static int k_hex_value(const char* s, const char* end, u32* out) {
    u32 v = 0, digits = 0;
    if (end - s > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s += 2;
    for (; s < end; ++s, ++digits) {
        const int d = k_todigit((u8)*s);
        if (d > 15 || digits >= 8u) return 0;
        v = v * 16u + (u32)d;
    }
    *out = v;
    return digits != 0;
}

/* SYSTEM.CNF: "KEY = VALUE" lines. Unknown keys are passed over; text that is not printable, a line
   without '=', a bad number or a BOOT that names no "cdrom:" file makes the file garbled. */
static u32 k_parse_cnf(const char* t, u32 n, u32* tcbs, u32* events, u32* stack) {
    int have_boot = 0;
    for (u32 i = 0; i < n;) {
        u32 end = i;
        while (end < n && t[end] != '\n' && t[end] != '\r') ++end;
        u32 a = i, b = end;
        i = end + 1u;
        while (a < b && (t[a] == ' ' || t[a] == '\t')) ++a;
        while (b > a && (t[b - 1] == ' ' || t[b - 1] == '\t' || t[b - 1] == 0x1A)) --b;
        if (a == b) continue;
        for (u32 k = a; k < b; ++k)
            if ((u8)t[k] < 0x20u && t[k] != '\t') return K_BOOT_BAD_CNF;
        u32 eq = a;
        while (eq < b && t[eq] != '=') ++eq;
        if (eq == b) return K_BOOT_BAD_CNF;
        u32 key_end = eq, v = eq + 1u;
        while (key_end > a && (t[key_end - 1] == ' ' || t[key_end - 1] == '\t')) --key_end;
        while (v < b && (t[v] == ' ' || t[v] == '\t')) ++v;
        const u32 key_len = key_end - a;
        u32 value_end = v;
        while (value_end < b && t[value_end] != ' ' && t[value_end] != '\t') ++value_end;
        if (key_len == 4u && !k_strncasecmp(t + a, "BOOT", 4)) {
            const u32 len = value_end - v;
            if (len <= 6u || len >= sizeof(k_boot_path) || k_strncasecmp(t + v, "cdrom", 5)) return K_BOOT_BAD_CNF;
            k_memcpy(k_boot_path, t + v, len);
            k_boot_path[len] = 0;
            if (!k_strchr(k_boot_path, ':')) return K_BOOT_BAD_CNF;
            have_boot = 1;
        } else if (key_len == 3u && !k_strncasecmp(t + a, "TCB", 3)) {
            if (!k_hex_value(t + v, t + value_end, tcbs)) return K_BOOT_BAD_CNF;
        } else if (key_len == 5u && !k_strncasecmp(t + a, "EVENT", 5)) {
            if (!k_hex_value(t + v, t + value_end, events)) return K_BOOT_BAD_CNF;
        } else if (key_len == 5u && !k_strncasecmp(t + a, "STACK", 5)) {
            if (!k_hex_value(t + v, t + value_end, stack)) return K_BOOT_BAD_CNF;
        }
    }
    return have_boot ? 0 : K_BOOT_BAD_CNF;
}

u32 k_boot_disc(void) {
    u32 lba, size;
    u32 tcbs = DEFAULT_TCBS, events = DEFAULT_EVENTS, stack = 0;
    if (!k_iso_present()) return K_BOOT_NO_ISO;
    if (k_iso_find("SYSTEM.CNF;1", &lba, &size)) {
        if (size == 0) return K_BOOT_EMPTY_CNF;
        if (size > sizeof(k_cnf_text)) return K_BOOT_BAD_CNF;
        if (!k_cd_read_sectors(lba, 1, k_cnf_text)) return K_BOOT_READ_ERROR;
        const u32 r = k_parse_cnf((const char*)k_cnf_text, size, &tcbs, &events, &stack);
        if (r) return r;
    } else if (k_iso_find("PSX.EXE;1", &lba, &size)) {
        k_strcpy(k_boot_path, "cdrom:\\PSX.EXE;1");
    } else {
        return K_BOOT_NO_CNF;
    }
    k_exec_header h;
    const char* path = k_strchr(k_boot_path, ':') + 1;
    k_printf("quenvar bios: boot %s\n", k_boot_path);
    const u32 r = k_load_exe(path, &h);
    if (r) return r;
    if (stack) {
        h.s_addr = stack;
        h.s_size = 0;
    } else if (!h.s_addr) {
        h.s_addr = DEFAULT_STACK;
        h.s_size = 0;
    }
    k_events_init(events, tcbs);
    k_boot_status = K_BOOT_RUNNING;
    /* The console's boot enters its program with interrupts on (IEc and the hardware line, IM2): a
       program that only starts the pads or a counter gets their VBlank work without asking. */
    __asm__ volatile("mtc0 %0, $12" : : "r"(0x401u));
    k_exec(&h, 1, 0);
    return K_BOOT_RETURNED;
}

/* A0:06 / B0:38 exit and A0:3A _exit: the program ends and the shell starts, on a fresh stack (the
   program's stack lay over the boot's frames) with the program's interrupt handlers and events gone. */
void k_sys_init_kernel_vars(void);
void k_program_leave(void);
void k_program_exit(int code) {
    k_printf("quenvar bios: the program exited (%d)\n", code);
    k_program_leave();
}

/* The end of a program that gives up (exit, ioabort): the console goes back to the kernel's boot. */
void k_program_leave(void) {
    __asm__ volatile("mtc0 $zero, $12\n nop\n nop");
    REG32(0x1F801074u) = 0;
    k_sys_init_kernel_vars();
    k_events_init(k_event_count, k_tcb_count);
    __asm__ volatile("li $sp, %0\n li $a0, %1\n la $t0, rom_shell\n jr $t0" : : "i"(DEFAULT_STACK), "i"(K_BOOT_RETURNED));
    for (;;) {
    }
}
