/* Quenvar demo: shared declarations of the game's modules. */
#ifndef QUENVAR_DEMO_H
#define QUENVAR_DEMO_H

typedef unsigned int u32;
typedef int s32;
typedef unsigned short u16;
typedef short s16;
typedef unsigned char u8;
typedef signed char s8;

#define REG32(a) (*(volatile u32*)(a))
#define REG16(a) (*(volatile u16*)(a))
#define REG8(a) (*(volatile u8*)(a))
#define I_STAT REG32(0x1F801070u)
#define I_MASK REG32(0x1F801074u)
#define GP0 REG32(0x1F801810u)
#define GP1 REG32(0x1F801814u)
#define GPUSTAT REG32(0x1F801814u)
#define DMA_MADR(c) REG32(0x1F801080u + 16u * (c))
#define DMA_BCR(c) REG32(0x1F801084u + 16u * (c))
#define DMA_CHCR(c) REG32(0x1F801088u + 16u * (c))
#define DMA_DPCR REG32(0x1F8010F0u)

/* Waits (bounded) for a DMA channel's transfer to end. */
void dma_wait(u32 channel);

#define SCREEN_W 320
#define SCREEN_H 240

/* BIOS services (start.S). */
int bios_file_open(const char* name, u32 mode);
int bios_file_read(int fd, void* dst, u32 n);
int bios_file_write(int fd, const void* src, u32 n);
int bios_file_close(int fd);
u32 bios_init_pad(u8* buf1, u32 size1, u8* buf2, u32 size2);
u32 bios_start_pad(void);
u32 bios_open_event(u32 cls, u32 event_spec, u32 mode, void (*fn)(void));
u32 bios_wait_event(u32 event);
u32 bios_enable_event(u32 event);
void bios_enter_critical(void);
void bios_exit_critical(void);
void bios_flush_cache(void);
u32 bios_init_card(u32 pad_enable);
u32 bios_start_card(void);
void bios_bu_init(void);

/* Display lists (gpu.c): an ordering table of OT_LEN slots, slot 0 drawn last (nearest). */
#define OT_LEN 256u
#define OT_HUD 0u
void gpu_setup(void);
void gpu_frame_begin(u32 buffer, u32 background);
u32* gpu_packet(u32 slot, u32 words);
void gpu_frame_draw(void);
void gpu_show(u32 buffer);
void gpu_upload(u32 x, u32 y, u32 w, u32 h, const u16* pixels);
void gpu_upload_dma(u32 x, u32 y, u32 w, u32 h, const u32* words); /* w * h even, (w * h / 2) % 16 == 0 */
static inline u32 xy(s32 x, s32 y) { return ((u32)y << 16) | ((u32)x & 0xFFFFu); }
static inline u32 rgb(u32 r, u32 g, u32 b) { return (b << 16) | (g << 8) | r; }

/* Text in a 3x5 block font (text.c). */
void text_draw(s32 x, s32 y, u32 scale, u32 colour, const char* s);
void text_number(char* out, u32 value, u32 digits);
u32 text_length(const char* s);
/* A translucent panel behind text. */
void panel_draw(s32 x, s32 y, s32 w, s32 h, u32 colour);

/* The 3D scene (scene.c): objects transformed and lit by the GTE. */
#define TEX_X 640u /* the floor texture, right of both frame buffers */
#define TEX_Y 0u
s32 scene_sin(u32 angle); /* 4096-step circle, scaled by 4096 */
void scene_camera(u32 yaw, s32 pitch);
void scene_cube(s32 x, s32 y, s32 z, s32 size, u32 spin, u32 colour);
void scene_floor(s32 scroll);

/* The game's own CD-ROM reading (cd.c): 1 on success. */
int cd_setup(void);
int cd_read(u32 lba, u32 count, void* dst);
int cd_find(const char* name, u32* lba, u32* size);
int cd_play_track(u32 track); /* CD-DA from the start of `track` */
int cd_play_xa(u32 lba, u32 file, u32 channel); /* an XA-ADPCM file's channel from `lba` on */
int cd_playing(void); /* playing CD-DA or reading */
void cd_pause(void);

/* The level (LEVEL.DAT): the play state's numbers. */
#define LEVEL_MAX_GEMS 6u
typedef struct {
    u32 gem_count;   /* 1..LEVEL_MAX_GEMS */
    u32 gem_speed;   /* depth units a frame */
    u32 hues[4];     /* gem colours, 0xBBGGRR */
    u32 ship_colour;
    u32 ship_speed;
} level_data;
extern level_data level;
/* Sound (sound.c): the bank's samples, in its order. */
enum { SOUND_CATCH, SOUND_START, SOUND_PAUSE, SOUND_COUNT };
enum { VOICE_CATCH, VOICE_START, VOICE_PAUSE };
int sound_setup(const u32* bank, u32 words);
void sound_play(u32 voice, u32 sound, u32 volume);
void sound_stop(u32 voice);

/* The music, heard through the SPU's CD input: on the title the disc's CD-DA track 2, in play the
   XA-ADPCM file MUSIC.XA. */
enum { MUSIC_TITLE, MUSIC_PLAY };
int music_setup(void); /* finds MUSIC.XA: 1 when it is there */
void music_start(u32 which);
void music_keep_playing(void); /* starts the music again once the drive has stopped */
void music_stop(void);

/* The intro movie (movie.c): INTRO.MOV read into RAM at start-up, decoded frame by frame by the MDEC. */
int movie_load(void);
void movie_rewind(void);
int movie_step(void); /* each VBlank: decodes the next frame when due; 0 once the movie is over */
void movie_draw(void);

/* The best score on the memory card (card.c), a file on "bu00:": 1 on success. */
void card_setup(void);
int card_load_best(u32* best);
int card_save_best(u32 best);

/* Code loaded at run time (module.c): reads MODULE.EXE and calls it; 1 with its result. */
int module_run(u32* result);

/* Reads a whole file into `area` and checks its magic word and checksum; its word count or 0. */
u32 data_load_file(const char* name, u32 magic, u32* area, u32 max_bytes);
/* Reads the data files from the disc and sets up the sound; 0 when all are good, else the name of the one that is not. */
const char* data_load(void);

#endif
