/* Quenvar BIOS kernel: the memory card's frames through SIO0. A frame (128 bytes) moves the way the
   console's kernel moves it: 0x81 selects the card, then 'R' or 'W', the card's id bytes 0x5A 0x5D,
   the frame number high byte first; a read answers with 0x5C 0x5D, the number again, the data, the
   XOR checksum of number and data and the end byte 'G'; a write sends data and checksum and gets
   0x5C 0x5D and the end byte. The second byte of every answer is the card's FLAG (0x08 until the
   card is first written after insertion). */
#include "bios.h"

#define CARD_RETRIES 3u
#define CARD_END_GOOD 'G'

u8 k_card_flag[2];

/* One byte with the card: its answer, or -1 when none came (or, when wanted, no acknowledge). */
static int k_card_byte(u32 out, int want_ack) {
    u8 in;
    return k_sio_exchange(out, &in, want_ack) == 1 ? (int)in : -1;
}

static int k_card_transfer(u32 slot, u32 frame, u8* buf, int write) {
    const u32 msb = frame >> 8, lsb = frame & 0xFFu;
    k_sio_select(slot);
    int result = K_CARD_NONE;
    int flag;
    if (k_card_byte(0x81u, 1) < 0) goto done; /* no card answers in this slot */
    result = K_CARD_ERROR;
    if ((flag = k_card_byte(write ? 'W' : 'R', 1)) < 0) goto done;
    k_card_flag[slot] = (u8)flag;
    if (k_card_byte(0, 1) != 0x5A || k_card_byte(0, 1) != 0x5D) goto done;
    if (k_card_byte(msb, 1) < 0 || k_card_byte(lsb, 1) < 0) goto done;
    u32 sum = msb ^ lsb;
    if (write) {
        for (u32 i = 0; i < K_CARD_FRAME_BYTES; ++i) {
            sum ^= buf[i];
            if (k_card_byte(buf[i], 1) < 0) goto done;
        }
        if (k_card_byte(sum, 1) < 0 || k_card_byte(0, 1) != 0x5C || k_card_byte(0, 1) != 0x5D) goto done;
        if (k_card_byte(0, 0) != CARD_END_GOOD) goto done;
        k_card_flag[slot] &= (u8)~CARD_FLAG_NEW;
    } else {
        if (k_card_byte(0, 1) != 0x5C || k_card_byte(0, 1) != 0x5D) goto done;
        if (k_card_byte(0, 1) != (int)msb || k_card_byte(0, 1) != (int)lsb) goto done;
        for (u32 i = 0; i < K_CARD_FRAME_BYTES; ++i) {
            const int b = k_card_byte(0, 1);
            if (b < 0) goto done;
            buf[i] = (u8)b;
            sum ^= (u32)b;
        }
        if (k_card_byte(0, 1) != (int)(sum & 0xFFu) || k_card_byte(0, 0) != CARD_END_GOOD) goto done;
    }
    result = K_CARD_OK;
done:
    k_sio_release();
    return result;
}

int k_card_frame(u32 slot, u32 frame, u8* buf, int write) {
    if (slot > 1u || frame >= K_CARD_FRAMES || !buf) return K_CARD_ERROR;
    k_sio_busy = 1;
    int r = K_CARD_ERROR;
    for (u32 attempt = 0; attempt < CARD_RETRIES; ++attempt)
        if ((r = k_card_transfer(slot, frame, buf, write)) != K_CARD_ERROR) break;
    k_sio_busy = 0;
    return r;
}
