/* Quenvar demo: the game. It reads its data files from the disc (an error screen when one is bad),
   shows a title screen with the CD music, plays the intro movie (START skips it), then a play
   state: steer the ship (the white cube) with the pad and catch the gems before they pass; START
   pauses. Everything moves by the frame count, so a run with the
   same pad input shows the same pictures. */
#include "demo.h"

/* Pad buttons as the pad sends them (a bit is 0 while its button is held). */
#define PAD_SELECT 0x0001u
#define PAD_START 0x0008u
#define PAD_UP 0x0010u
#define PAD_RIGHT 0x0020u
#define PAD_DOWN 0x0040u
#define PAD_LEFT 0x0080u
#define PAD_CROSS 0x4000u

enum state { STATE_ERROR, STATE_TITLE, STATE_MOVIE, STATE_PLAY, STATE_PAUSE };

#define PLAY_HALF_WIDTH 360
#define SHIP_Z -200
#define GEM_START_Z 520
#define CATCH_RANGE 70
#define MUSIC_CHECK_FRAMES 60 /* how often the title and play ask the drive whether the music still plays */

typedef struct {
    s32 x, z;
    u32 colour;
} gem;

static u8 pad_buffer[2][34];
static u32 pad_held, pad_pressed;

static enum state state;
static u32 frame, state_frame, play_clock; /* play_clock stands still while paused */
static s32 ship_x;
static u32 score, best; /* best: loaded from the memory card, saved there at a pause */
static gem gems[LEVEL_MAX_GEMS];
static u32 gem_count;
static const char* bad_file; /* the data file that did not load */
static u32 module_result;    /* what the module loaded at run time answered */
static u32 seed = 0x2545F491u;

static u32 random_next(void) {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}

static void gem_place(gem* g, s32 z) {
    g->x = (s32)(random_next() % (2u * PLAY_HALF_WIDTH)) - PLAY_HALF_WIDTH;
    g->z = z;
    g->colour = level.hues[random_next() & 3u];
}

static void pad_read(void) {
    const u32 held = pad_buffer[0][0] == 0 ? (u16)~(pad_buffer[0][2] | (pad_buffer[0][3] << 8)) : 0;
    pad_pressed = held & ~pad_held;
    pad_held = held;
}

static void enter(enum state s) {
    state = s;
    state_frame = 0;
}

static void play_start(void) {
    ship_x = 0;
    score = 0;
    gem_count = level.gem_count < 1u ? 1u : level.gem_count > LEVEL_MAX_GEMS ? LEVEL_MAX_GEMS : level.gem_count;
    for (u32 i = 0; i < gem_count; ++i) gem_place(&gems[i], GEM_START_Z + (s32)(i * 1040u / gem_count));
    gems[0].x = 0; /* the first comes straight at the ship */
    enter(STATE_PLAY);
}

static void play_step(void) {
    if (pad_held & PAD_LEFT) ship_x -= (s32)level.ship_speed;
    if (pad_held & PAD_RIGHT) ship_x += (s32)level.ship_speed;
    if (ship_x < -PLAY_HALF_WIDTH) ship_x = -PLAY_HALF_WIDTH;
    if (ship_x > PLAY_HALF_WIDTH) ship_x = PLAY_HALF_WIDTH;
    for (u32 i = 0; i < gem_count; ++i) {
        gem* g = &gems[i];
        g->z -= (s32)level.gem_speed;
        const s32 dx = g->x - ship_x, dz = g->z - SHIP_Z;
        if (dx > -CATCH_RANGE && dx < CATCH_RANGE && dz > -CATCH_RANGE && dz < CATCH_RANGE) {
            ++score;
            sound_play(VOICE_CATCH, SOUND_CATCH, 0x3000);
            if (score > best) best = score;
            gem_place(g, g->z + 1040);
        } else if (g->z < SHIP_Z - 300) {
            gem_place(g, g->z + 1040);
        }
    }
}

static void draw_score_line(void) {
    char digits[6];
    text_number(digits, score, 4);
    text_draw(8, 8, 2, rgb(255, 255, 255), "SCORE");
    text_draw(52, 8, 2, rgb(255, 230, 90), digits);
    text_number(digits, best, 4);
    text_draw(232, 8, 2, rgb(255, 255, 255), "BEST");
    text_draw(270, 8, 2, rgb(120, 220, 255), digits);
}

static void draw_title(void) {
    scene_camera(frame * 8u, 250);
    scene_floor((s32)frame * 4);
    scene_cube(0, -20, 0, 90, frame * 24u, 0xFFC040u);
    scene_cube(-230, 60, 180, 40, frame * 40u, 0x3060FFu);
    scene_cube(230, 60, 180, 40, frame * 40u + 2048u, 0xFF40E0u);
    text_draw(40, 30, 5, rgb(255, 240, 200), "QUENVAR");
    text_draw(166, 56, 3, rgb(120, 220, 255), "DEMO");
    panel_draw(24, 24, 272, 58, rgb(20, 10, 60));
    if ((frame / 30u) & 1u) text_draw(94, 190, 3, rgb(255, 255, 255), "PRESS START");
    char digits[6];
    text_number(digits, best, 4);
    text_draw(118, 214, 2, rgb(200, 200, 200), "BEST");
    text_draw(158, 214, 2, rgb(120, 220, 255), digits);
    text_number(digits, module_result, 4);
    text_draw(4, 226, 2, rgb(0, 255, 0), "MODULE");
    text_draw(56, 226, 2, rgb(0, 255, 0), digits);
}

static void draw_play(void) {
    scene_camera(0, 300);
    scene_floor((s32)play_clock * 6);
    scene_cube(ship_x, 110, SHIP_Z, 40, 0, level.ship_colour);
    for (u32 i = 0; i < gem_count; ++i) scene_cube(gems[i].x, 100, gems[i].z, 30, play_clock * 48u + i * 700u, gems[i].colour);
    draw_score_line();
    if (state == STATE_PAUSE) {
        text_draw(112, 104, 4, rgb(255, 255, 255), "PAUSED");
        panel_draw(0, 90, SCREEN_W, 48, rgb(0, 0, 0));
    }
}

static void draw_error(void) {
    text_draw(60, 90, 4, rgb(255, 255, 255), "DISC ERROR");
    text_draw(160 - 6 * (s32)text_length(bad_file), 130, 3, rgb(255, 220, 120), bad_file);
}

void demo_main(void) {
    gpu_setup();
    bad_file = data_load();
    if (!bad_file && !module_run(&module_result)) bad_file = "MODULE.EXE";
    card_setup();
    card_load_best(&best); /* no card or no save: the best starts at 0 */
    bios_init_pad(pad_buffer[0], sizeof pad_buffer[0], pad_buffer[1], sizeof pad_buffer[1]);
    bios_start_pad();
    I_MASK = I_MASK | 1u;
    bios_exit_critical();
    GP1 = 0x03000000u; /* display on */
    enter(bad_file ? STATE_ERROR : STATE_TITLE);
    if (!bad_file) music_start(MUSIC_TITLE);
    /* The kernel marks this event at every VBlank; waiting for it paces the game. */
    const u32 vblank = bios_open_event(0xF2000003u /* root counter 3: VBlank */, 0x0002u, 0x2000u, 0);
    bios_enable_event(vblank);
    u32 buffer = 0;
    for (;;) {
        bios_wait_event(vblank);
        gpu_show(buffer ^ 1u);
        pad_read();
        switch (state) {
        case STATE_ERROR:
            break;
        case STATE_TITLE:
            if (pad_pressed & (PAD_START | PAD_CROSS)) {
                music_stop();
                sound_play(VOICE_START, SOUND_START, 0x3800);
                movie_rewind();
                enter(STATE_MOVIE);
            } else if (state_frame % MUSIC_CHECK_FRAMES == MUSIC_CHECK_FRAMES - 1u) {
                music_keep_playing();
            }
            break;
        case STATE_MOVIE:
            if ((pad_pressed & PAD_START) || !movie_step()) {
                play_start();
                music_start(MUSIC_PLAY);
            }
            break;
        case STATE_PLAY:
            if (pad_pressed & PAD_START) {
                music_stop();
                sound_play(VOICE_PAUSE, SOUND_PAUSE, 0x3000);
                if (score && score == best) card_save_best(best); /* a pause is the save point */
                enter(STATE_PAUSE);
            } else {
                if (state_frame % MUSIC_CHECK_FRAMES == MUSIC_CHECK_FRAMES - 1u) music_keep_playing();
                play_step();
                ++play_clock;
            }
            break;
        case STATE_PAUSE:
            if (pad_pressed & PAD_START) {
                sound_play(VOICE_PAUSE, SOUND_PAUSE, 0x3000);
                music_start(MUSIC_PLAY);
                enter(STATE_PLAY);
            }
            break;
        }
        static const u32 backgrounds[] = {[STATE_ERROR] = 0x000078u, [STATE_TITLE] = 0x1E060Au, [STATE_MOVIE] = 0,
                                          [STATE_PLAY] = 0x180804u, [STATE_PAUSE] = 0x180804u};
        gpu_frame_begin(buffer, backgrounds[state]);
        if (state == STATE_ERROR) draw_error();
        else if (state == STATE_TITLE) draw_title();
        else if (state == STATE_MOVIE) movie_draw();
        else draw_play();
        gpu_frame_draw();
        buffer ^= 1u;
        ++frame;
        ++state_frame;
    }
}
