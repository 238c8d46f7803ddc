/* Quenvar BIOS kernel: the memory-card driver's services of the A0 and B0 tables, which do their
   work at once and then deliver the events a program waits for; the frames move through
   k_card_io.c. */
#include "bios.h"

u32 k_card_new_allowed;
u32 k_card_auto_format;
u32 k_card_last_port;
u32 k_card_find_mode;

static u32 k_card_spec(int r) { return r == K_CARD_OK ? EV_SPEC_IOE : r == K_CARD_NONE ? EV_SPEC_TIMEOUT : EV_SPEC_ERROR; }

/* Ports as programs name them: 0x00 the first slot, 0x10 the second. */
static u32 k_card_slot(u32 port) {
    k_card_last_port = port & 0x10u;
    return (port >> 4) & 1u;
}

/* B0:4A-4C: the driver is always ready; pads go on being read every VBlank. */
u32 k_init_card(u32 pad_enable) {
    (void)pad_enable;
    return 1;
}
u32 k_start_card(void) { return 1; }
u32 k_stop_card(void) { return 1; }

/* Requests of the card library (B0:4E, B0:4F, A0:AB, A0:AC) are taken at once and carried out at
   the next VBlank interrupt, which then delivers their event, as the console's driver finishes
   them from its interrupt. A request made while interrupts cannot come (interrupts off, or the
   VBlank masked) is carried out before the call returns: nothing would ever finish it. */
#define CARD_REQ_NONE 0u
#define CARD_REQ_READ 1u
#define CARD_REQ_WRITE 2u
#define CARD_REQ_INFO 3u
#define CARD_REQ_LOAD 4u
typedef struct {
    u32 op, frame;
    u8* buf;
} k_card_req;
k_card_req k_card_pending[2];

static void k_card_run(u32 slot, k_card_req* q) {
    u8 frame[K_CARD_FRAME_BYTES];
    const u32 op = q->op;
    q->op = CARD_REQ_NONE;
    if (op == CARD_REQ_READ || op == CARD_REQ_WRITE) {
        k_deliver_event(EV_CLASS_HWCARD, k_card_spec(k_card_frame(slot, q->frame, q->buf, op == CARD_REQ_WRITE)));
    } else if (op == CARD_REQ_INFO) {
        const int r = k_card_frame(slot, 0, frame, 0);
        u32 event_spec = k_card_spec(r);
        if (r == K_CARD_OK && (k_card_flag[slot] & CARD_FLAG_NEW) && !k_card_new_allowed) event_spec = EV_SPEC_NEW;
        k_card_new_allowed = 0;
        k_deliver_event(EV_CLASS_SWCARD, event_spec);
    } else if (op == CARD_REQ_LOAD) {
        int r = k_card_frame(slot, 0, frame, 0);
        if (r == K_CARD_OK && (frame[0] != 'M' || frame[1] != 'C'))
            r = k_card_auto_format && k_bu_format(slot) ? K_CARD_OK : K_CARD_ERROR;
        for (u32 f = 1; f <= K_CARD_BLOCKS && r == K_CARD_OK; ++f) r = k_card_frame(slot, f, frame, 0);
        k_deliver_event(EV_CLASS_SWCARD, k_card_spec(r));
    }
}

static int k_card_interrupts_come(void) {
    u32 sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    return (sr & 0x401u) == 0x401u && (I_MASK & IRQ_VBLANK);
}

/* 1 when the request was taken, 0 when one is still pending on that slot. */
static u32 k_card_request(u32 port, u32 op, u32 frame, u8* buf) {
    const u32 slot = k_card_slot(port);
    k_card_req* q = &k_card_pending[slot];
    if (q->op != CARD_REQ_NONE) return 0;
    q->frame = frame;
    q->buf = buf;
    q->op = op;
    if (!k_card_interrupts_come()) k_card_run(slot, q);
    return 1;
}

void k_card_vblank(void) {
    if (k_sio_busy) return; /* the program's own transfer is under way */
    for (u32 slot = 0; slot < 2; ++slot)
        if (k_card_pending[slot].op != CARD_REQ_NONE) k_card_run(slot, &k_card_pending[slot]);
}

/* B0:4E / B0:4F: one frame, then the HwCARD event with the outcome. */
static u32 k_card_io(u32 port, u32 frame, u8* buf, int write) {
    if (frame >= K_CARD_FRAMES || !buf) return 0;
    return k_card_request(port, write ? CARD_REQ_WRITE : CARD_REQ_READ, frame, buf);
}
u32 k_card_write(u32 port, u32 frame, u8* buf) { return k_card_io(port, frame, buf, 1); }
u32 k_card_read(u32 port, u32 frame, u8* buf) { return k_card_io(port, frame, buf, 0); }

/* B0:50: the next status check takes a fresh card as it is. */
u32 k_card_allow_new(void) {
    k_card_new_allowed = 1;
    return 1;
}

/* B0:5C get_card_status: 1 when the slot's driver is idle, 2 reading, 4 writing, 8 checking the card. */
u32 k_card_status(u32 slot) {
    const u32 op = k_card_pending[slot & 1u].op;
    return op == CARD_REQ_NONE ? 1u : op == CARD_REQ_READ ? 2u : op == CARD_REQ_WRITE ? 4u : 8u;
}

/* B0:5D wait_card_status: until the slot's request has finished; the status then. */
u32 k_card_wait_status(u32 slot) {
    k_card_req* q = &k_card_pending[slot & 1u];
    volatile u32* op = &q->op; /* finished by the interrupt */
    while (*op != CARD_REQ_NONE)
        if (!k_card_interrupts_come()) k_card_run(slot & 1u, q);
    return 1;
}

/* A0:AB _card_info: whether a card is there and if it is fresh, as a SwCARD event. */
u32 k_card_info(u32 port) { return k_card_request(port, CARD_REQ_INFO, 0, 0); }

/* A0:AC _card_load: reads the card's header and directory, as a SwCARD event. */
u32 k_card_load(u32 port) { return k_card_request(port, CARD_REQ_LOAD, 0, 0); }

/* A0:A7-AA, AE: what the card driver calls when a request ends; each delivers its SwCARD event. */
void k_card_done_ok(void) { k_deliver_event(EV_CLASS_SWCARD, EV_SPEC_IOE); }
void k_card_done_error(void) { k_deliver_event(EV_CLASS_SWCARD, EV_SPEC_ERROR); }
void k_card_done_busy(void) { k_deliver_event(EV_CLASS_SWCARD, EV_SPEC_TIMEOUT); }
void k_card_done_new(void) { k_deliver_event(EV_CLASS_SWCARD, EV_SPEC_NEW); }

/* A0:AD: whether _card_load formats a card that has no header; the old setting. */
u32 k_card_set_auto_format(u32 on) {
    const u32 old = k_card_auto_format;
    k_card_auto_format = on != 0;
    return old;
}

/* A0:AF card_write_test: the card's header frame read and written back unchanged; 1 when the card
   took the write, as a HwCARD event too. */
u32 k_card_write_test(u32 port) {
    u8 frame[K_CARD_FRAME_BYTES];
    const u32 slot = k_card_slot(port);
    int r = k_card_frame(slot, 0, frame, 0);
    if (r == K_CARD_OK) r = k_card_frame(slot, 0, frame, 1);
    k_deliver_event(EV_CLASS_HWCARD, k_card_spec(r));
    return r == K_CARD_OK;
}

/* B0:58: the port (0x00 or 0x10) of the card request made last. */
u32 k_card_last_port_get(void) { return k_card_last_port; }

/* C0:1A / C0:1D: how firstfile looks for card files (kept for the program; the search is the same). */
u32 k_card_set_find_mode(u32 mode) {
    const u32 old = k_card_find_mode;
    k_card_find_mode = mode;
    return old;
}
u32 k_card_get_find_mode(void) { return k_card_find_mode; }
