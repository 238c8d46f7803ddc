// Mod input hooks: registration, per-frame validation with neutral fallbacks, and the pad pipeline.
#include "host/input/input_mod_hooks.h"

#include <cstdio>
#include <cstring>

// Lets a mod supply or rewrite the pad of player 0 and checks what it returns before it reaches
// the emulated pad. A source is asked at most once a frame, because its answer is cached until
// mod_controller_source_begin_frame; a transform runs on each call. Removing either one leaves a
// release pending, which delivers one neutral result. pad_ext_resolve joins the parts: source or
// local capture first, then the transform, then the mouse for slot 0. The asserts pin the struct
// sizes that the checks below compare as plain numbers.
static_assert(sizeof(PSXModControllerState) == 28);
static_assert(sizeof(PSXModPadFrame) == 44);
static_assert(sizeof(PSXModPadOutput) == 40);
static_assert(sizeof(PSXModControllerPolicyQuery) == 48);
static_assert(sizeof(PadLiveBlockers) == 44);

namespace {

constexpr uint32_t kLogEvery = 600;  // invalid per-frame results are logged at the 1st, 601st, ...

// The cache also stores the released flag, so every sample of a frame gets the same answer,
// including the frame of a release.
struct SourceState {
    PSXModControllerSourceFn fn = nullptr;
    bool release_pending = false;
    bool cache_valid = false;
    int cache_released = 0;
    PSXModControllerState cache{};
    uint32_t invalid = 0;
};
SourceState s_source;

struct TransformState {
    bool active = false;
    bool release_pending = false;
    PSXModPadTransform reg{};
    uint32_t invalid = 0;
};
TransformState s_transform;

PSXModControllerState neutral_state() { return {28, 0xFFFF, 128, 128, 128, 128, 1}; }

// Keeps the given pad type, so a fallback does not change which pad is presented.
PSXModPadOutput neutral_output(uint32_t type) { return {40, 0xFFFF, type, {128, 128, 128, 128}, 0, 0, 0}; }

// The size field is checked as well, since the callback can write to the whole struct.
bool state_valid(const PSXModControllerState& s) {
    return s.struct_size == 28 && s.buttons <= 0xFFFF && s.lx <= 255 && s.ly <= 255 && s.rx <= 255 && s.ry <= 255 &&
           s.analog <= 1;
}

bool output_valid(const PSXModPadOutput& o, uint32_t allowed) {
    // The type must be at most 3 before it is used as a shift. With an allowed mask of 6, type 1
    // passes (6 & 2) and type 0 fails (6 & 1).
    if (o.struct_size != 40 || o.buttons >= 0x10000 || o.type > 3 || !(allowed & (1u << o.type))) return false;
    for (uint32_t a : o.analog)
        if (a > 255) return false;
    return o.negcon_i <= 255 && o.negcon_ii <= 255 && o.negcon_l <= 255;
}

void centre(PsxNetPad* pad) { std::memset(pad->analog, 0x80, sizeof pad->analog); }

}  // namespace

extern "C" {

PSXModControllerPolicyFn g_controller_policy = nullptr;
uint32_t g_controller_policy_initial_mode = 1;
uint32_t g_controller_policy_config_capable = 0;
// -1 means no override; the setter stores 1 or 2.
int32_t g_mod_controller_mode_override[1] = {-1};

int psx_mod_set_controller_source(uint32_t player, PSXModControllerSourceFn source) {
    if (player != 0) return 0;
    // Must run before fn is replaced, since it asks whether a source was there. A new source does
    // not cancel a pending release, so its first sample is still neutral.
    if (!source && s_source.fn) s_source.release_pending = true;
    s_source.fn = source;
    s_source.cache_valid = false;
    s_source.invalid = 0;
    return 1;
}

void mod_controller_source_reset(void) {
    if (s_source.fn) s_source.release_pending = true;
    s_source.fn = nullptr;
    s_source.cache_valid = false;
    s_source.invalid = 0;
}

// Must be called once per frame; without it every sample would repeat the first cached state.
void mod_controller_source_begin_frame(void) { s_source.cache_valid = false; }

int mod_controller_source_present(int player) { return player == 0 && s_source.fn ? 1 : 0; }

int mod_controller_source_sample(int player, PSXModControllerState* state, int* released) {
    if (released) *released = 0;
    if (player != 0 || !state) return 0;
    // Past this test and the two early returns below, fn is known to be set. A valid cache counts
    // too, so that after a removal the rest of the frame still sees the release.
    if (!s_source.fn && !s_source.cache_valid && !s_source.release_pending) return 0;
    if (s_source.cache_valid) {
        *state = s_source.cache;
        if (released) *released = s_source.cache_released;
        return 1;
    }
    *state = neutral_state();
    if (s_source.release_pending) {
        s_source.release_pending = false;
        s_source.cache = *state;
        s_source.cache_released = 1;
        s_source.cache_valid = true;
        if (released) *released = 1;
        return 1;
    }
    // Starts out neutral, so a callback need only write the fields it changes.
    PSXModControllerState got = neutral_state();
    // A callback returning 0 still counts as a sample: the state stays neutral and the function
    // returns 1.
    if (s_source.fn(&got)) {
        if (state_valid(got)) {
            // A digital pad has no sticks, so whatever the callback left there is centred.
            if (got.analog == 0) got.lx = got.ly = got.rx = got.ry = 128;
            *state = got;
        } else {
            if (s_source.invalid % kLogEvery == 0)
                std::fprintf(stderr,
                             "quenvar: mod controller source (player %u) returned an invalid state (struct_size %u, "
                             "expected %u; buttons 0x%x lx %u ly %u rx %u ry %u analog %u); delivering neutral (%u so far)\n",
                             0u, got.struct_size, 28u, got.buttons, got.lx, got.ly, got.rx, got.ry, got.analog,
                             s_source.invalid + 1);
            ++s_source.invalid;
        }
    }
    s_source.cache = *state;
    s_source.cache_released = 0;
    s_source.cache_valid = true;
    return 1;
}

int psx_mod_set_pad_transform(uint32_t player, const PSXModPadTransform* reg) {
    if (player != 0) return 0;
    if (!reg) {
        if (s_transform.active) s_transform.release_pending = true;
        s_transform.active = false;
        return 1;
    }
    // allowed_types is a mask of types 0-3, hence 1 to 15, and the initial type must be in it. A
    // refused registration leaves the current one in place.
    const bool ok = reg->struct_size == 24 && reg->callback && reg->allowed_types >= 1 && reg->allowed_types <= 15 &&
                    reg->initial_type <= 3 && (reg->allowed_types & (1u << reg->initial_type));
    if (!ok) {
        std::fprintf(stderr,
                     "quenvar: mod pad transform (player %u) rejected: struct_size %u (expected %u), callback %s, "
                     "allowed_types 0x%x, initial_type %u\n",
                     0u, reg->struct_size, 24u, reg->callback ? "set" : "NULL", reg->allowed_types, reg->initial_type);
        return 0;
    }
    // Copied, so the caller's struct need not outlive the call.
    s_transform.reg = *reg;
    s_transform.active = true;
    // Unlike a new source, a new transform cancels the pending release and runs at once.
    s_transform.release_pending = false;
    s_transform.invalid = 0;
    return 1;
}

void mod_pad_transform_reset(void) {
    if (s_transform.active) s_transform.release_pending = true;
    s_transform.active = false;
    s_transform.reg = {};
    s_transform.invalid = 0;
}

int mod_pad_transform_initial_type(int player) {
    return (s_transform.active && player == 0) ? (int)s_transform.reg.initial_type : -1;
}

int mod_pad_transform_run(int player, const PSXModPadFrame* frame, const PSXModPadOutput* in, PSXModPadOutput* out) {
    if (player != 0 || !frame || !out) return 0;
    // After a removal, one call returns the neutral output, and later calls return 0 until a
    // transform is set again.
    if (s_transform.release_pending && !s_transform.active) {
        s_transform.release_pending = false;
        *out = neutral_output(frame->type);
        return 1;
    }
    if (!s_transform.active) return 0;
    // The callback works on a copy, so an invalid result does not reach out. Without an input, the
    // copy is built from the frame.
    PSXModPadOutput work = in ? *in
                              : PSXModPadOutput{40, frame->buttons, frame->type, {frame->lx, frame->ly, frame->rx, frame->ry}, 0, 0, 0};
    if (!s_transform.reg.callback(frame, &work)) {
        *out = work;
        return 1;
    }
    if (output_valid(work, s_transform.reg.allowed_types)) {
        *out = work;
        return 1;
    }
    if (s_transform.invalid % kLogEvery == 0)
        std::fprintf(stderr,
                     "quenvar: mod pad transform (player %u) returned an invalid frame (struct_size %u, type %u, "
                     "buttons 0x%x); delivering neutral (%u so far)\n",
                     0u, work.struct_size, work.type, work.buttons, s_transform.invalid + 1);
    ++s_transform.invalid;
    *out = neutral_output(frame->type);
    return 1;
}

int psx_mod_set_controller_presentation_policy(uint32_t player, PSXModControllerPolicyFn policy, uint32_t initial_mode,
                                               uint32_t config_capable) {
    if (player != 0 || (initial_mode != 1 && initial_mode != 2)) {
        std::fprintf(stderr, "quenvar: mod rejected controller-presentation policy (player %u, initial mode %u)\n", player,
                     initial_mode);
        return 0;
    }
    g_controller_policy = policy;
    g_controller_policy_initial_mode = initial_mode;
    g_controller_policy_config_capable = config_capable ? 1 : 0;
    return 1;
}

int psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode) {
    if (player != 0 || (mode != 1 && mode != 2)) {
        std::fprintf(stderr, "quenvar: mod rejected controller-mode override (player %u, mode %u)\n", player, mode);
        return 0;
    }
    g_mod_controller_mode_override[0] = (int32_t)mode;
    return 1;
}

// Resets through the two reset functions, so a source or transform that was active still gets its
// neutral release.
void mod_input_hooks_reset(void) {
    g_mod_controller_mode_override[0] = -1;
    mod_controller_source_reset();
    mod_pad_transform_reset();
    g_controller_policy = nullptr;
    g_controller_policy_initial_mode = 1;
    g_controller_policy_config_capable = 0;
}

// Returns 1 when pad was filled and 0 when there was nothing to deliver. guard_active,
// source_sample, pad_transform, host_pad and host_extras may be null; capture_local is called
// unchecked, as are the mouse calls for slot 0.
int pad_ext_resolve(const PadExtOps* ops, int slot, PsxNetPad* pad) {
    if (!ops || !pad) return 0;
    void* u = ops->user;
    const int guard = ops->guard_active ? ops->guard_active(u) : 0;
    bool from_source = false;
    PSXModControllerState state{};
    int released = 0;
    if (ops->source_sample && ops->source_sample(u, slot, &state, &released)) {
        // A release ends the work for this slot here, so the transform does not run on it.
        if (released) {
            ops->source_release(u, slot, pad);
            if (slot == 0) ops->mouse_reset(u);
            return 1;
        }
        PsxNetPad local{};
        const int captured = ops->capture_local(u, slot, &local, guard);
        pad->buttons = (uint16_t)state.buttons;
        // Words are active low, so AND joins the presses of both: 0xFFEF & 0xBFFF = 0xBFEF.
        if (captured) pad->buttons &= local.buttons;
        ops->source_resolve(u, slot, &state, guard, pad);
        from_source = true;
    } else if (!ops->capture_local(u, slot, pad, guard)) {
        if (slot == 0) ops->mouse_reset(u);
        return 0;
    }
    if (ops->pad_transform) {
        PSXModPadFrame frame{44, (uint32_t)slot, pad->buttons, pad->analog[0], pad->analog[1], pad->analog[2],
                             pad->analog[3], pad->type, 0, 0, 0};
        uint16_t host_buttons = 0xFFFF;
        uint8_t host_analog[4] = {128, 128, 128, 128};
        // For a digital pad without a source, the frame carries the host pad's own buttons and
        // sticks, while start below keeps the values of the emulated pad.
        if (!from_source && !guard && pad->type == 0 && ops->host_pad && ops->host_pad(u, slot, &host_buttons, host_analog)) {
            frame.buttons = host_buttons;
            frame.lx = host_analog[0], frame.ly = host_analog[1], frame.rx = host_analog[2], frame.ry = host_analog[3];
        }
        if (ops->host_extras) ops->host_extras(u, slot, &frame.host_flags, &frame.left_trigger, &frame.right_trigger);
        if (guard) frame.left_trigger = frame.right_trigger = 0;
        const PSXModPadOutput start{40, pad->buttons, pad->type, {pad->analog[0], pad->analog[1], pad->analog[2], pad->analog[3]}, 0, 0, 0};
        // Begins as the unchanged pad, so fields the transform leaves alone keep their values.
        PSXModPadOutput result = start;
        if (ops->pad_transform(u, slot, &frame, &start, &result)) {
            // The transform still runs under the guard, but only its type is kept; its buttons and
            // axes are made neutral.
            if (guard) {
                result.buttons = 0xFFFF;
                for (uint32_t& a : result.analog) a = 128;
                result.negcon_i = result.negcon_ii = result.negcon_l = 0;
            }
            pad->buttons = (uint16_t)result.buttons;
            pad->type = (uint8_t)result.type;
            if (pad->type == 0) {
                centre(pad);
            } else if (pad->type == 3) {
                pad->analog[0] = (uint8_t)result.analog[0];
                pad->analog[1] = (uint8_t)result.negcon_l;
                pad->analog[2] = (uint8_t)result.negcon_i;
                pad->analog[3] = (uint8_t)result.negcon_ii;
            } else {
                for (int i = 0; i < 4; ++i) pad->analog[i] = (uint8_t)result.analog[i];
            }
        }
    }
    if (slot != 0) return 1;
    // Type 3 is left out because its bytes 2 and 3 hold negcon_i and negcon_ii, not a right stick.
    if (!guard && pad->type != 3) ops->mouse_fold(u, pad->valid, pad->type, pad->buttons, &pad->analog[2], &pad->analog[3]);
    else ops->mouse_reset(u);
    return 1;
}

int pad_ext_live(const PadLiveBlockers* b) {
    if (!b) return 0;
    // Walks eleven 32-bit words, the 44 bytes asserted above, so reserved must be the first field.
    // A single nonzero word makes the result 0.
    const uint32_t* f = &b->reserved;
    for (int i = 0; i < 11; ++i)
        if (f[i]) return 0;
    return 1;
}

}  // extern "C"
