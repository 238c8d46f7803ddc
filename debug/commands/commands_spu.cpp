// Command family: the sound processor's status, global registers, voices, RAM and event ring; the
// audio trace's taps, host output state and event ring. Failures of this family use the key "err".
#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "debug/commands/command_args.h"
#include "debug/commands/command_list.h"
#include "debug/server/debug_server.h"
#include "debug/server/json_text.h"
#include "host/audio/audio_output.h"
#include "spu/audio_trace.h"
#include "spu/spu.h"

namespace debug_server::cmd {

// Merges two snapshots taken by separate calls: levels, counters and CD queue figures from the
// first, register masks, reverb, noise and sweep state from the second.
void spu_status(int id, const char*) {
    SpuDebugInfo d{};
    spu_debug_info(&d);
    SpuGlobalState g{};
    spu_get_global_state(&g);
    // One bit for each of the 24 voices, and 20 bits for RAM addresses. The masks keep the hex
    // fields at six and five digits.
    constexpr uint32_t kVoices = 0xFFFFFFu, kRam = 0xFFFFFu;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,\"main_r\":%d,\"cd_l\":%d,\"cd_r\":%d,"
        "\"key_on_count\":%u,\"render_frames\":%llu,\"nonzero_frames\":%llu,\"last_peak\":%d,\"peak\":%d,\"cd_frames\":%u,\"cd_push_frames\":%llu,"
        "\"cd_overflow_frames\":%llu,\"cd_underflow_frames\":%llu,\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
        "\"irq_flag\":%u,\"irq_addr\":\"0x%05X\",\"reverb_on\":%u,\"reverb_mbase\":\"0x%05X\",\"reverb_cur\":\"0x%05X\",\"capture_pos\":\"0x%03X\","
        "\"noise_lfsr\":\"0x%04X\",\"sweep_l_mask\":\"0x%06X\",\"sweep_r_mask\":\"0x%06X\",\"sweep_main\":%u}",
        id, d.ctrl, d.active_mask & kVoices, d.main_vol_l, d.main_vol_r, d.cd_vol_l, d.cd_vol_r, d.key_on_count,
        static_cast<unsigned long long>(d.render_frames), static_cast<unsigned long long>(d.nonzero_frames), d.last_peak, d.peak, d.cd_queued,
        static_cast<unsigned long long>(d.cd_pushed), static_cast<unsigned long long>(d.cd_overflow), static_cast<unsigned long long>(d.cd_underflow),
        g.pmon & kVoices, g.non & kVoices, g.eon & kVoices, g.endx & kVoices, g.irq_flag, g.irq_addr & kRam, g.reverb_on, g.reverb_mbase & kRam,
        g.reverb_cur & kRam, g.capture_pos & 0xFFFu, g.noise_lfsr, g.sweep_l_mask & kVoices, g.sweep_r_mask & kVoices, g.sweep_main);
}

namespace {

// The text is placed between the quotes as it is, without escaping, so pass only plain literals
// that hold no quote or backslash.
void send_err(int id, const char* text) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"%s\"}", id, text); }

// Kinds count from 1 while the table counts from 0: kind 3 reads entry 2, "END_STOP". Kind 0 and
// anything above 5 give "?". A new name needs the upper bound raised with it.
const char* spu_event_name(uint8_t kind) {
    static const char* const kNames[] = {"KEYON", "KEYOFF", "END_STOP", "END_LOOP", "IRQ"};
    return kind >= 1 && kind <= 5 ? kNames[kind - 1] : "?";
}

// Same scheme with ten names, so kind 7 reads entry 6, "CD_PUSH". The bound of 10 and the table
// length have to change together.
const char* audio_event_name(uint16_t kind) {
    static const char* const kNames[] = {"REG", "RENDER", "SKIP", "UNDERRUN", "MUTE", "UNMUTE", "CD_PUSH", "DMA", "XA_ZERO", "SINK_DROP"};
    return kind >= 1 && kind <= 10 ? kNames[kind - 1] : "?";
}

}  // namespace

// Collects the whole reply in a ReplyBuilder and sends it as one line at the end, unlike the SIO
// commands, which send each entry as they go.
void spu_voices(int id, const char*) {
    SpuGlobalState g{};
    spu_get_global_state(&g);
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"main_l\":\"0x%04X\",\"main_r\":\"0x%04X\",\"kon\":\"0x%06X\",\"koff\":\"0x%06X\","
          "\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\",\"active_mask\":\"0x%06X\",\"voices\":[",
          id, g.ctrl, g.main_l, g.main_r, g.kon & 0xFFFFFFu, g.koff & 0xFFFFFFu, g.pmon & 0xFFFFFFu, g.non & 0xFFFFFFu, g.eon & 0xFFFFFFu,
          g.endx & 0xFFFFFFu, g.active_mask & 0xFFFFFFu);
    for (uint32_t v = 0; v < 24; ++v) {
        // Cleared anew for every voice, so no value can carry over from the voice before.
        SpuVoiceState s{};
        spu_get_voice_state(v, &s);
        // The start and loop registers count in units of 8 bytes and are multiplied to give byte
        // addresses: 0x1234 is shown as 0x091A0. The current and repeat addresses are already in
        // bytes and are only masked.
        t.add("%s{\"v\":%u,\"active\":%d,\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\",\"pitch\":\"0x%04X\",\"start\":\"0x%05X\",\"loop\":\"0x%05X\","
              "\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"cur_addr\":\"0x%05X\",\"repeat_addr\":\"0x%05X\",\"flags\":\"0x%02X\","
              "\"sample_idx\":%d,\"phase\":\"0x%04X\",\"env\":\"0x%04X\",\"env_phase\":%d,\"vol_cur_l\":%d,\"vol_cur_r\":%d}",
              v ? "," : "", v, s.active ? 1 : 0, s.vol_l, s.vol_r, s.pitch, (s.start * 8u) & 0xFFFFFu, (s.repeat * 8u) & 0xFFFFFu, s.adsr1,
              s.adsr2, s.cur_addr & 0xFFFFFu, s.repeat_addr & 0xFFFFFu, s.flags, s.pos, s.pitch_counter, s.env_level, s.env_phase, s.cur_vol_l,
              s.cur_vol_r);
    }
    t.add("]}");
    t.send_line();
}

void spu_ram(int id, const char* line) {
    long addr = arg_long(line, "addr", 0);
    // The upper limit is the size of the byte buffer, and the hex buffer is sized from the same
    // number. Raise all three together, or the copy and the text will overrun the stack arrays.
    long len = std::clamp(arg_long(line, "len", 16), 1L, 4096L);
    uint8_t bytes[4096];
    // A negative address is beyond SPU RAM as well: nothing is copied.
    uint32_t copied = addr < 0 || addr > 0xFFFFFFFFL ? 0 : spu_ram_peek(static_cast<uint32_t>(addr), bytes, static_cast<uint32_t>(len));
    // Keeps the loop within the requested length even if the peek reports a larger count.
    copied = std::min<uint32_t>(copied, static_cast<uint32_t>(len));
    char hex[2 * 4096 + 1];
    // Each call writes two digits and a terminator, and the next call overwrites that terminator.
    // The last one lands at index 2 * copied, at most 8192, the final element of the buffer.
    for (uint32_t i = 0; i < copied; ++i) std::snprintf(hex + 2 * i, 3, "%02X", bytes[i]);
    // Needed when nothing was copied: the loop has then written no terminator, and the buffer
    // holds indeterminate bytes.
    hex[2 * copied] = '\0';
    // "len" gives the number of bytes copied, which can be less than the request, and always
    // matches the hex text. The address is cut to 32 bits because long may be wider, so -1 is
    // shown as 0xFFFFFFFF.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%05lX\",\"len\":%u,\"hex\":\"%s\"}", id, static_cast<unsigned long>(addr) & 0xFFFFFFFFul,
                          copied, hex);
}

void spu_events(int id, const char* line) {
    // At least one and at most 4096 events, which bounds the allocation below whatever the client
    // sends.
    long count = std::clamp(arg_long(line, "count", 256), 1L, 4096L);
    // The non-throwing form returns null when memory runs out, so the client gets an "alloc" error
    // instead of an exception leaving the command. The array is released on every return path.
    std::unique_ptr<SpuEvent[]> events(new (std::nothrow) SpuEvent[static_cast<size_t>(count)]);
    if (!events) return send_err(id, "alloc");
    // Only the first n elements are read afterwards; n can be smaller than the count asked for.
    uint32_t n = spu_event_get(events.get(), static_cast<uint32_t>(count));
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id, static_cast<unsigned long long>(spu_event_total()), n);
    for (uint32_t i = 0; i < n; ++i) {
        const SpuEvent& e = events[i];
        t.add("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"v\":%d,\"pitch\":\"0x%04X\",\"addr\":\"0x%05X\",\"adsr_lo\":\"0x%04X\","
              "\"adsr_hi\":\"0x%04X\",\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\"}",
              i ? "," : "", static_cast<unsigned long long>(e.seq), e.frame, spu_event_name(e.kind), e.voice, e.pitch, e.addr & 0xFFFFFu, e.adsr1,
              e.adsr2, e.vol_l, e.vol_r);
    }
    t.add("]}");
    t.send_line();
}

void spu_events_reset(int id, const char*) {
    spu_event_reset();
    send_ok(id);
}

// Joins three sources in one reply: the trace's own counters, the state of the host output and the
// SPU output queue. "underruns" appears twice: the outer one comes from the trace, the one inside
// "out" from the host output.
void audio_stats(int id, const char*) {
    AudioTraceStats st{};
    audio_trace_get_stats(&st);
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"taps\":[", id);
    // The position is the tap number, used both for the statistics arrays and for the rate query,
    // so the order cannot be changed here alone.
    static const char* const kTaps[3] = {"spu_out", "cd_in", "host"};
    for (int k = 0; k < 3; ++k)
        t.add("%s{\"name\":\"%s\",\"frames\":%llu,\"nonzero\":%llu,\"audible\":%llu,\"peak\":%d,\"rate\":%u}", k ? "," : "", kTaps[k],
              static_cast<unsigned long long>(st.total[k]), static_cast<unsigned long long>(st.nonzero[k]),
              static_cast<unsigned long long>(st.audible[k]), st.peak[k], audio_trace_tap_rate(k));
    // These are filled through pointers. The zeros are what the reply shows for anything the call
    // leaves untouched.
    double fill = 0, target = 0, correction = 0;
    uint64_t underruns = 0, overflows = 0;
    int legacy = 0, host_rate = 0;
    int active = psx_audio_out_stats(&fill, &target, &underruns, &overflows, &correction, &legacy, &host_rate);
    t.add("],\"pump_calls\":%llu,\"pump_skips\":%llu,\"underruns\":%llu,\"queue_hiwater\":%u,\"queue_lowater\":%u,\"mutes\":%llu,"
          "\"unmutes\":%llu,\"events_total\":%llu,\"out\":{\"active\":%d,\"mode\":\"%s\",\"host_rate\":%d,\"fill_ms\":%.1f,\"target_ms\":%.1f,"
          "\"underruns\":%llu,\"overflow_drops\":%llu,\"correction\":%.5f},\"spu_out\":{\"queued\":%u,\"drops\":%llu}}",
          static_cast<unsigned long long>(st.pump_calls), static_cast<unsigned long long>(st.pump_skips),
          static_cast<unsigned long long>(st.underruns), st.queue_hiwater, st.queue_lowater, static_cast<unsigned long long>(st.mutes),
          static_cast<unsigned long long>(st.unmutes), static_cast<unsigned long long>(st.events), active, legacy ? "legacy-push" : "bridge-pull",
          host_rate, fill, target, static_cast<unsigned long long>(underruns), static_cast<unsigned long long>(overflows), correction,
          spu_output_available(), static_cast<unsigned long long>(spu_output_overflow_drops()));
    t.send_line();
}

void audio_wav(int id, const char* line) {
    // Tested first so that an absent path is answered under this family's "err" key, before
    // client_path looks at the argument.
    if (!has_key(line, "path")) return send_err(id, "missing path");
    char path[512];
    // On false the command ends without sending anything itself; client_path was given the id for
    // that purpose.
    if (!client_path(id, line, "path", nullptr, path, sizeof path)) return;
    long tap = arg_long(line, "tap", 0);
    uint64_t count = 0;
    // seq_arg is tried first, and the signed reader serves as the fallback. There a negative
    // number becomes 0, so that it cannot turn into a huge unsigned count.
    if (!seq_arg(line, "count", &count)) count = static_cast<uint64_t>(std::max(arg_long(line, "count", 0), 0L));
    // A tap outside the range never reaches the dump and takes the same -1 as a failed one. The
    // count is capped before it is narrowed to 32 bits: 0x100000001 becomes 0xFFFFFFFF, where a
    // bare cast would leave 1.
    int frames = tap < 0 || tap >= AUDIO_TAP_COUNT ? -1 : audio_trace_dump_wav(static_cast<int>(tap), path, static_cast<uint32_t>(std::min<uint64_t>(count, 0xFFFFFFFFu)));
    if (frames < 0) return send_err(id, "dump failed (bad tap/path or empty ring)");
    // From here on the tap is known to be in range, so it can be narrowed to int and used for the
    // rate and total queries.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tap\":%ld,\"frames\":%d,\"rate\":%u,\"tap_total\":%llu}", id, tap, frames,
                          audio_trace_tap_rate(static_cast<int>(tap)), static_cast<unsigned long long>(audio_trace_tap_total(static_cast<int>(tap))));
}

void audio_events(int id, const char* line) {
    // The ceiling is twice that of spu_events; otherwise the allocation, failure and reply steps
    // are the same.
    long count = std::clamp(arg_long(line, "count", 256), 1L, 8192L);
    std::unique_ptr<AudioTraceEvent[]> events(new (std::nothrow) AudioTraceEvent[static_cast<size_t>(count)]);
    if (!events) return send_err(id, "alloc");
    uint32_t n = audio_trace_events_get(events.get(), static_cast<uint32_t>(count));
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id, static_cast<unsigned long long>(audio_trace_events_total()), n);
    for (uint32_t i = 0; i < n; ++i) {
        const AudioTraceEvent& e = events[i];
        t.add("%s{\"seq\":%llu,\"smp\":%llu,\"frame\":%u,\"kind\":\"%s\",\"a\":\"0x%X\",\"b\":\"0x%X\"}", i ? "," : "",
              static_cast<unsigned long long>(e.seq), static_cast<unsigned long long>(e.smp), e.frame, audio_event_name(e.kind), e.a, e.b);
    }
    t.add("]}");
    t.send_line();
}

}  // namespace debug_server::cmd
