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
#define REG16(a) (*(volatile u16*)(a))
#define REG8(a) (*(volatile u8*)(a))
#define I_STAT REG32(0x1F801070)
#define I_MASK REG32(0x1F801074)
#define GP0 REG32(0x1F801810)
#define GP1 REG32(0x1F801814)

#define IRQ_VBLANK 0x001u
#define IRQ_CDROM 0x004u
#define IRQ_TIMER0 0x010u
#define IRQ_SIO0 0x080u

/* Kernel tables the console's kernel keeps at fixed low addresses: a pointer and a size in bytes. */
#define K_CELL_PCB 0x80000108u   /* address of the cell holding the current thread's TCB */
#define K_CELL_TCB 0x80000110u   /* TCB array and its size */
#define K_CELL_EVCB 0x80000120u  /* event control block array and its size */
#define K_CELL_DCB 0x80000150u   /* device table and its size */

/* Thread control block: 192 bytes; status, registers at 8 + 4i, resume PC, HI, LO, SR, CAUSE. */
#define K_TCB_MAX 16u
#define K_TCB_WORDS 48u
#define TCB_STATUS 0
#define TCB_REG(i) (2 + (i))
#define TCB_PC 34
#define TCB_SR 37
#define TCB_CAUSE 38
#define TCB_FREE 0x1000u
#define TCB_IN_USE 0x4000u
extern u32 k_tcbs[K_TCB_MAX][K_TCB_WORDS];
extern u32 k_pcb[1];
extern u32 k_tcb_count;

/* Event control block: 28 bytes. */
#define K_EVENT_MAX 64u
typedef struct {
    u32 cls, status, event_spec, mode;
    void (*fn)(void);
    u32 unused[2];
} k_event;
extern k_event k_events[K_EVENT_MAX];
extern u32 k_event_count;
#define EV_FREE 0
#define EV_DISABLED 0x1000u
#define EV_ENABLED 0x2000u
#define EV_READY 0x4000u
#define EV_MODE_CALLBACK 0x1000u
#define EV_MODE_READY 0x2000u
#define EV_SPEC_INT 0x0002u
#define EV_CLASS_RCNT(n) (0xF2000000u + (n))
#define EV_CLASS_CDROM 0xF0000003u
#define EV_CLASS_SIO 0xF000000Bu
#define EV_CLASS_HWCARD 0xF0000011u /* the card driver's own requests (B0:4E, B0:4F) */
#define EV_CLASS_SWCARD 0xF4000001u /* card file services and A0:AB, A0:AC */
#define EV_SPEC_IOE 0x0004u         /* done */
#define EV_SPEC_TIMEOUT 0x0100u     /* no card */
#define EV_SPEC_NEW 0x2000u         /* a card not written to since it was inserted */
#define EV_SPEC_ERROR 0x8000u
#define EV_CLASS_SYSCALL 0xF0000010u /* system calls past the kernel's own numbers */
#define EV_SPEC_SYSCALL 0x4000u

/* Kernel state (kernel bss, outside the copied kernel image). */
extern volatile u32 k_vblank_count;
#define K_TTY_BYTES 1024u
extern volatile u32 k_tty_head;
extern volatile u32 k_tty_read;
extern volatile u8 k_tty_ring[K_TTY_BYTES];
extern u32 k_boot_status;
extern u32 k_unimplemented_calls;

/* The A0 table at its fixed place in RAM, where the A0 vector reads it and programs put handlers of
   their own (the unresolved-exception handler, entry 0x40, at 0x300); k_table_a holds the kernel's
   entries, copied there at reset. */
#define K_A0_TABLE ((volatile u32*)0x80000200u)
#define K_A0_ENTRIES 0xC0u
extern const u32 k_table_a[K_A0_ENTRIES];

/* TTY input: the host puts what its TTY source gives into this ring and moves k_tty_in_head on; the
   kernel takes bytes at k_tty_in_read. */
#define K_TTY_IN_BYTES 256u
extern volatile u32 k_tty_in_head;
extern volatile u32 k_tty_in_read;
extern volatile u8 k_tty_in_ring[K_TTY_IN_BYTES];
/* The next byte typed, waiting until one comes. */
int k_tty_in_getc(void);

/* TTY and formatted output. */
void k_putchar(int c);
void k_puts(const char* s);
int k_printf(const char* fmt, ...);
int k_vsprintf(char* out, const char* fmt, __builtin_va_list ap);

/* The interrupt chain (C0:02 SysEnqIntRP): four priorities, 0 first; each is a list of queue elements
   the caller owns: next link, second function, first function, unused. The first function is called;
   when it returns non-zero the second is called with that value. */
typedef struct k_int_elem {
    struct k_int_elem* next;
    u32 (*second)(u32);
    u32 (*first)(void);
    u32 unused;
} k_int_elem;

/* Memory and strings. */
void* k_memcpy(void* dst, const void* src, u32 n);
void* k_memset(void* dst, int c, u32 n);
u32 k_strlen(const char* s);
int k_strcmp(const char* a, const char* b);
/* Whether n bytes at p lie in RAM the program owns (not the kernel's, not past the end). */
int k_user_buffer(const void* p, u32 n);
char* k_strcpy(char* dst, const char* src);
int k_strncasecmp(const char* a, const char* b, u32 n);
int k_toupper(int c);
int k_todigit(int c);
char* k_strchr(const char* s, int c);

/* Events, threads, interrupts and counters. */
void k_events_init(u32 events, u32 threads);
void k_deliver_event(u32 cls, u32 event_spec);
u32 k_open_event(u32 cls, u32 event_spec, u32 mode, void (*fn)(void));
u32 k_enable_event(u32 id);
void k_irq(void);

/* CD-ROM driver and the "cdrom:" file system. */
/* Probes the drive: 1 with a readable disc, 0 without (drive silent, lid open, no disc). */
int k_cd_probe(void);
/* Reads `count` 2048-byte sectors from `lba` into `dst`; 1 on success. */
int k_cd_read_sectors(u32 lba, u32 count, void* dst);
/* Finds a file by its path on the disc ("\\DIR\\NAME.EXT;1", case ignored); 1 with its extent. */
int k_iso_find(const char* path, u32* lba, u32* size);
int k_iso_present(void);
int k_file_open(const char* name, u32 mode);
int k_file_read(int fd, void* dst, u32 n);
/* read into the kernel's own RAM (the program's buffers are checked by k_file_read) */
int k_file_read_kernel(int fd, void* dst, u32 n);
int k_file_lseek(int fd, s32 off, u32 whence);
int k_file_close(int fd);

/* Executables. */
typedef struct {
    u32 pc0, gp0, t_addr, t_size, d_addr, d_size, b_addr, b_size, s_addr, s_size;
    u32 saved_sp, saved_fp, saved_gp, saved_ra, saved_s0;
} k_exec_header;
/* Loads a PS-X EXE file into RAM and fills `h`; 0 on success, else a K_BOOT_ error code. */
u32 k_load_exe(const char* path, k_exec_header* h);
u32 k_exec(k_exec_header* h, u32 argc, u32 argv);
u32 k_exec_enter(u32 pc, u32 gp, u32 sp, u32 argc, u32 argv);
/* Reads SYSTEM.CNF and starts its program; returns only on failure, with a K_BOOT_ code. */
u32 k_boot_disc(void);
const char* k_boot_message(u32 status);

/* Boot status codes (k_boot_status), each with its message in k_boot_message. */
#define K_BOOT_SHELL 0u        /* no disc: the shell */
#define K_BOOT_RUNNING 1u      /* the disc's program was entered */
#define K_BOOT_NO_CNF 2u
#define K_BOOT_EMPTY_CNF 3u
#define K_BOOT_BAD_CNF 4u
#define K_BOOT_NO_EXE 5u
#define K_BOOT_BAD_EXE 6u
#define K_BOOT_SHORT_EXE 7u
#define K_BOOT_EXE_OUTSIDE_RAM 8u
#define K_BOOT_READ_ERROR 9u
#define K_BOOT_RETURNED 10u
#define K_BOOT_NO_ISO 11u

/* SIO0, shared by the pad and card drivers. */
#define JOY_DATA REG8(0x1F801040u)
#define JOY_STAT REG32(0x1F801044u)
#define JOY_MODE REG16(0x1F801048u)
#define JOY_CTRL REG16(0x1F80104Au)
#define JOY_BAUD REG16(0x1F80104Eu)
/* Set while a card transfer owns the port: the VBlank pad read leaves it alone. */
extern u32 k_sio_busy;
/* Selects the device on `port` (0 or 1) with the console's mode and rate. */
void k_sio_select(u32 port);
void k_sio_release(void);
/* One byte each way; 1 when a byte came back and (if wanted) was acknowledged, 0 when it came back
   without the acknowledge, -1 when nothing came back. */
int k_sio_exchange(u32 out, u8* in, int want_ack);

/* Pads. */
void k_pad_vblank(void);
/* The card requests that wait for an interrupt are carried out (a transfer in progress is left to
   finish: they wait for the next VBlank then). */
void k_card_vblank(void);

/* Memory cards: frames of 128 bytes, 1024 to a card. */
#define K_CARD_FRAMES 1024u
#define K_CARD_FRAME_BYTES 128u
#define K_CARD_OK 1
#define K_CARD_ERROR 0
#define K_CARD_NONE (-1)
/* Reads or writes frame `frame` of the card in `slot` through SIO0, retrying a failed transfer;
   K_CARD_OK, K_CARD_ERROR or K_CARD_NONE. */
int k_card_frame(u32 slot, u32 frame, u8* buf, int write);
/* The FLAG byte each slot's card last answered with; CARD_FLAG_NEW until it is first written. */
#define CARD_FLAG_NEW 0x08u
extern u8 k_card_flag[2];

/* Open files. The first words are the console's file control block (what a device's functions
   get); ours follow: which kind of the kernel's files it is, and a card file's block chain. */
#define K_FILE_CDROM 1u
#define K_FILE_CARD 2u
#define K_FILE_DEVICE 3u /* on a device the program added */
#define K_CARD_BLOCKS 15u
#define K_FCB_WORDS 11u
typedef struct {
    u32 status;        /* the open mode */
    u32 unit;          /* the number after the device's name: "bu10:" 0x10 */
    u32 addr, len;     /* the transfer a character device's in_out carries out */
    u32 pos;
    u32 dev_flags;     /* the device's flags */
    u32 error;         /* the last error of the file's calls */
    const u32* dcb;    /* its device */
    u32 size;
    u32 lba;           /* first sector (cdrom), first block's directory entry (card) */
    u32 fd;
    u32 kind, slot, blocks;
    u8 chain[K_CARD_BLOCKS + 1u]; /* the file's blocks in order, by directory entry (0-14) */
} k_file;
#define K_FILES 8u
extern k_file k_files[K_FILES];
/* The control blocks of calls by name (erase, rename, ...); [2] the listing firstfile began. */
extern k_file k_name_fcb[3];
/* The device table: each entry is the console's 80-byte device control block, its functions at
   the word indexes below. A device with DEV_FLAG_RW moves data by its read and write functions,
   any other by in_out (1 read, 2 write) over the control block's transfer. */
#define K_DEVICE_WORDS 20u
enum {
    DEV_NAME, DEV_FLAGS, DEV_BLOCK, DEV_DESC, DEV_INIT, DEV_OPEN, DEV_INOUT, DEV_CLOSE, DEV_IOCTL, DEV_READ,
    DEV_WRITE, DEV_ERASE, DEV_UNDELETE, DEV_FIRSTFILE, DEV_NEXTFILE, DEV_FORMAT, DEV_CHDIR, DEV_RENAME,
    DEV_REMOVE, DEV_TEST
};
#define DEV_FLAG_RW 0x10u
#define K_DEVICES 10u
extern u32 k_device_table[K_DEVICES][K_DEVICE_WORDS];
/* The device a file name starts with ("bu10:NAME": the "bu" block, unit 0x10, path "NAME"); 0 when
   the name has no device part or no such device is installed. */
const u32* k_device_of(const char* name, u32* unit, const char** path);
/* A control block the device functions may use: one of the kernel's open files, or 44 bytes of the
   program's own RAM copied into a spare (k_fcb_done copies it back); 0 for anything else. */
k_file* k_fcb_take(u32* fcb);
void k_fcb_done(u32* fcb, k_file* f);
/* The end of a failed device call: the error goes into the control block and is the last error. */
int k_fcb_fail(k_file* f, u32 error);

/* The directory entry firstfile/nextfile fill: name, attributes, size, next, first sector, system. */
typedef struct {
    char name[20];
    u32 attr, size, next, head;
    char system[4];
} k_dirent;
/* The functions of the kernel's cdrom (A0:5F-64) and card (A0:65-6F) devices: open and close 0 or
   the error, read and write the count or -1, the others as their B0 calls. */
u32 k_dev_cd_open(u32*, const char*, u32), k_dev_cd_close(u32*), k_dev_cd_chdir(u32*, const char*);
int k_dev_cd_read(u32*, void*, u32);
u32 k_dev_cd_firstfile(u32*, const char*, k_dirent*), k_dev_cd_nextfile(u32*, k_dirent*);
u32 k_dev_card_open(u32*, const char*, u32), k_dev_card_close(u32*), k_dev_card_format(u32*);
int k_dev_card_read(u32*, void*, u32), k_dev_card_write(u32*, const void*, u32);
u32 k_dev_card_firstfile(u32*, const char*, k_dirent*), k_dev_card_nextfile(u32*, k_dirent*);
u32 k_dev_card_erase(u32*, const char*), k_dev_card_undelete(u32*, const char*);
u32 k_dev_card_rename(u32*, const char*, u32*, const char*), k_dev_card_clear_error(u32*);
/* Card file services; each returns 1 (or a count) on success, 0 or -1 as its B0 service does. */
int k_bu_open(k_file* f, u32 slot, const char* name, u32 mode);
/* A card file's block chain found again from its first block (for a control block the program made). */
int k_bu_rechain(k_file* f);
u32 k_bu_first(u32 slot, const char* pattern, k_dirent* out);
u32 k_bu_next(k_dirent* out);
u32 k_bu_erase(u32 slot, const char* name);
u32 k_bu_rename(u32 slot, const char* from, const char* to);
u32 k_bu_format(u32 slot);
u32 k_bu_undelete(u32 slot, const char* name);

/* The error numbers of file and card calls (B0:54 GetLastError, B0:55 GetLastFileError). */
#define K_ENOENT 2u
#define K_EIO 5u
#define K_ENXIO 6u
#define K_EBADF 9u
#define K_EACCES 13u
#define K_EBUSY 16u
#define K_EEXIST 17u
#define K_EXDEV 18u
#define K_ENODEV 19u
#define K_EINVAL 22u
#define K_EMFILE 24u
#define K_ENOSPC 28u
/* Notes `error` as the last error; returns 0, so that a failing path can return it. */
int k_set_error(u32 error);
extern u32 k_last_error;
/* '?' matches one character, '*' any run; names compare without their ";version" and case. */
int k_name_match(const char* pattern, const u8* name, u32 len);

/* Calls through the vectors, as a program makes them. */
u32 bios_a0(u32 fn, u32 a0, u32 a1, u32 a2);
u32 bios_b0(u32 fn, u32 a0, u32 a1, u32 a2);
u32 bios_c0(u32 fn, u32 a0, u32 a1, u32 a2);
void bios_syscall(u32 code);

#endif
