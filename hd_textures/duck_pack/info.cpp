// Read-only queries on an open replacements-folder pack: the summary for the session's start-up and
// diagnostics lines, its settings, the one setting image composition needs, and the tracking revision.
#include "hd_textures/duck_pack/internal.h"

using namespace duck_pack;

namespace {

// Copies counters and settings out of the pack, and builds one diagnostic text from its notes, its
// last error and the worker's error. The worker's values are read under its lock, the pack's own
// without it. A null pack yields zeroed or default results.
void join(std::string& text, const std::string& part) {
    if (part.empty()) return;
    if (!text.empty()) text += "; ";
    text += part;
}

}  // namespace

extern "C" {

void duck_texture_pack_get_info(DuckTexturePack* pack, DuckTexturePackInfo* info) {
    if (!info) return;
    *info = {};
    if (!pack) return;
    try {
        pack->info_text = pack->notes;
        join(pack->info_text, pack->last_error);
    } catch (...) {
        // Running out of memory costs only the text; the counts are still filled in.
        pack->info_text.clear();
    }
    {
        Worker& w = pack->worker;
        std::lock_guard<std::mutex> guard(w.lock);
        info->decoded_images = w.decoded_images;
        info->decode_evictions = w.decode_evictions;
        info->decoded_bytes = w.decoded_bytes;
        try {
            join(pack->info_text, w.error);
        } catch (...) {
            pack->info_text.clear();
        }
    }
    info->root = pack->root.c_str();
    // Taken after the last join, since appending may move the buffer. The pack owns both strings,
    // and the next call rebuilds info_text, so callers must not keep this pointer.
    info->diagnostic = pack->info_text.c_str();
    info->replacement_count = pack->entries.size();
    info->ambiguous_count = pack->ambiguous_count;
    info->ignored_count = pack->note_count;
    info->dumped_textures = pack->dumps_queued;
    info->source_bytes = pack->source_bytes;
    for (const SourceRef& s : pack->sources) {
        // Sources already handled by a checkpoint are not dirty and do not count as pending.
        if (s->owner != pack || !s->dirty || s->observations.empty()) continue;
        ++info->pending_dump_sources;
        info->pending_observations += s->observations.size();
    }
}

void duck_texture_pack_get_config(const DuckTexturePack* pack, DuckTexturePackConfig* out) {
    if (!out) return;
    if (pack) *out = pack->config;
    else *out = {};
}

int duck_texture_pack_linear_filter(const DuckTexturePack* pack) {
    return pack && pack->config.replacement_scale_linear_filter ? 1 : 0;
}

// A pack's revision starts at 1, while a null pack reads 0.
uint64_t duck_texture_pack_revision(const DuckTexturePack* pack) { return pack ? pack->revision : 0; }

}  // extern "C"
