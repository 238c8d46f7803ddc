// The session front: opening a pack folder in the layout its files say, replacing and closing the
// session, the dump switch, the tracking reset and the diagnostics record.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "hd_textures/session/internal.h"
#include "hd_textures/hd_renderer_calls.h"

namespace fs = std::filesystem;

namespace hd_session {

// Constant-initialised at namespace scope: the renderer asks for it at every draw, and a function's
// own static would pay its guard there.
namespace {
constinit State s_state;
}

State& state() { return s_state; }

// The composition list and its byte total are emptied together, because the total describes that
// list. Leases still held by a drawn image keep their own composition alive through the shared
// pointer.
void tracking_reset(Session& session) {
    renderer_clear_cache();
    session.compositions.clear();
    session.composition_bytes = 0;
    session.copy_pending = false;
    hd_texture_pack_reset_tracking(session.beetle_pack);
    duck_texture_pack_reset_tracking(session.duck_pack);
}

// Releases both pixel holders whichever was filled; deleting the lease then drops its share of the
// composition, which is freed once the session's list has let go of it too.
void release_lease(Lease* lease) {
    if (!lease) return;
    hd_texture_pixels_release(&lease->beetle);
    duck_texture_pixels_release(&lease->duck);
    delete lease;
}

namespace {

// Text longer than the buffer is cut and still terminated; a null buffer or a size of 0 is
// accepted and writes nothing.
void put(char* error, size_t size, const char* text) {
    if (error && size) std::snprintf(error, size, "%s", text);
}

// Uses the error-code form, so an unreadable path counts as absent instead of throwing. A folder
// of that name counts as an entry as well as a file.
bool names_entry(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

// The folder as given, without a trailing separator, so that its last component is its name.
fs::path folder_path(const std::string& directory) {
    fs::path p = fs::path(directory).lexically_normal();
    // "packs/foo/" has an empty last component, so its parent "packs/foo" is taken. A bare root
    // has no relative part and stays as it is.
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

// Folds only A to Z, independent of the locale; all other bytes must match exactly.
bool ascii_equal_nocase(const std::string& a, const char* b) {
    const std::string_view v(b);
    if (a.size() != v.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = v[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// The first layout: "Hashes.ini" in the folder or its parent, or a name ending "-texture-replacements".
bool beetle_layout(const std::string& directory) {
    const fs::path dir = folder_path(directory);
    if (names_entry(dir / "Hashes.ini")) return true;
    // A bare relative name such as "pack" has no parent component, so only the folder itself is
    // searched then.
    if (dir.has_parent_path() && names_entry(dir.parent_path() / "Hashes.ini")) return true;
    const std::string name = dir.filename().string();
    static constexpr std::string_view kSuffix = "-texture-replacements";
    // The length test comes first because the subtraction is unsigned and would wrap for a shorter
    // name. Unlike the "replacements" test below, this match is case-sensitive.
    return name.size() >= kSuffix.size() && name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

namespace {

// A replacements-folder pack gets its "replacements" and "dumps" folders. A folder named
// "replacements" in any letter case is that folder itself: nothing is created inside it.
void ensure_duck_folders(const std::string& directory) {
    const fs::path dir = folder_path(directory);
    fs::path root = dir, replacements = dir / "replacements";
    // "packs/Foo" gets "packs/Foo/replacements" and "packs/Foo/dumps"; "packs/Foo/Replacements" is
    // used as it stands and gets "packs/Foo/dumps" beside it.
    if (ascii_equal_nocase(dir.filename().string(), "replacements")) {
        root = dir.parent_path();
        replacements = dir;
    }
    // Existing folders are left alone. A failure throws, and gpu_hd_textures_configure turns the
    // exception into the caller's message.
    fs::create_directories(replacements);
    fs::create_directories(root / "dumps");
}

// The mode goes off and the GL cache is emptied before the packs behind them are destroyed. The
// generation moves on even when no session was open.
void close_session(State& s) {
    renderer_set_mode(0);
    renderer_clear_cache();
    s.session.reset();
    ++s.generation;
}

// Upload tracking of the old session carried over to the new one; 0 with the message.
const char* hand_over(Session& fresh, Session& old) {
    // The new session is not yet published, so on any failure here the caller can drop it and keep
    // the old one running.
    if (!duck_texture_pack_copy_tracking(fresh.duck_pack, old.duck_pack))
        return "Could not preserve texture-upload tracking during reload.";
    // The Beetle state can only move when both sessions have such a pack. If the folder changed
    // layout between two opens, just the tracking copied above is carried over.
    if (fresh.beetle_pack && old.beetle_pack) {
        void* data = nullptr;
        size_t size = 0;
        if (!hd_texture_pack_tracking_state_save(old.beetle_pack, &data, &size))
            return "Could not save Beetle texture-upload tracking during reload.";
        const int loaded = hd_texture_pack_tracking_state_load(fresh.beetle_pack, data, size);
        // Freed before the result is looked at, so success and failure both release the buffer.
        std::free(data);
        if (!loaded) return "Could not restore Beetle texture-upload tracking during reload.";
        fresh.beetle_rects = old.beetle_rects;
    }
    return nullptr;
}

void print_summary(const Session& session) {
    DuckTexturePackInfo duck{};
    duck_texture_pack_get_info(session.duck_pack, &duck);
    uint64_t replacements = duck.replacement_count, ambiguous = duck.ambiguous_count;
    // With a first-layout pack its own counts replace those of the other pack; the ignored count
    // and the diagnostic still come from the other one, which is open in both layouts.
    if (session.beetle_pack) {
        HdTexturePackInfo beetle{};
        hd_texture_pack_get_info(session.beetle_pack, &beetle);
        replacements = beetle.replacements;
        ambiguous = beetle.ambiguous;
    }
    std::printf("quenvar: texture pack '%s': %zu replacements, %zu ambiguous, %zu ignored\n", session.path.c_str(),
                size_t(replacements), size_t(ambiguous), size_t(duck.ignored_count));
    std::fflush(stdout);
    if (duck.diagnostic && *duck.diagnostic) std::fprintf(stderr, "quenvar: texture pack: %s\n", duck.diagnostic);
}

// Builds the new session completely in a local owner. Every early return destroys it together with
// the packs it had opened, and the state keeps the old session until the move near the end.
int open_session(State& s, const char* directory, int replace, int dump, char* error, size_t size) {
    auto fresh = std::make_unique<Session>();
    fresh->path = directory;
    fresh->replace = replace != 0;
    fresh->dump = dump != 0;
    if (beetle_layout(fresh->path)) {
        if (!hd_texture_pack_create(directory, &fresh->beetle_pack, error, size)) return 0;
    } else {
        // Numeric PNGs directly in the folder open as the first layout too; any other message is dropped.
        char scratch[kScratch];
        if (!hd_texture_pack_create(directory, &fresh->beetle_pack, scratch, sizeof scratch)) fresh->beetle_pack = nullptr;
        if (!fresh->beetle_pack) ensure_duck_folders(fresh->path);
    }
    // Opened in both layouts, and after the folders were made. Its failure refuses the session
    // even if the first-layout pack opened.
    if (!duck_texture_pack_create(directory, &fresh->duck_pack, error, size)) return 0;
    if (Session* old = s.session.get()) {
        renderer_clear_cache();
        char scratch[kScratch] = "";
        // Queued dumps must be written before the old pack can go. A failure refuses the switch,
        // and the message also stays in the old session, where the diagnostics record picks it up.
        if (duck_texture_pack_flush_dumps(old->duck_pack, scratch, sizeof scratch) < 0) {
            old->last_error = scratch;
            put(error, size, scratch);
            return 0;
        }
        // Tracking is worth carrying only if the old session was following uploads, and only for
        // the same folder. The paths are compared as given, so "packs/a" and "packs/a/" count as
        // different and start afresh.
        if ((old->replace || old->dump) && old->path == fresh->path) {
            if (const char* message = hand_over(*fresh, *old)) {
                put(error, size, message);
                return 0;
            }
        }
    }
    renderer_set_mode(fresh->replace ? 1 : fresh->dump ? 1 : 0);
    // Cleared before the move below, which destroys the old session and its packs.
    renderer_clear_cache();
    s.session = std::move(fresh);
    ++s.generation;
    print_summary(*s.session);
    return 1;
}

}  // namespace

}  // namespace hd_session

using namespace hd_session;

extern "C" {

int gpu_hd_textures_configure(const char* directory, int replace, int dump, char* error, size_t error_size) {
    if (error && error_size) error[0] = 0;
    State& s = state();
    try {
        if (!directory || !*directory) {
            // An empty folder means "close" only with both flags off; with either flag set it is
            // an error and the open session is left untouched.
            if (!replace && !dump) {
                close_session(s);
                return 1;
            }
            put(error, error_size, "Select an external texture-pack directory.");
            return 0;
        }
        return open_session(s, directory, replace, dump, error, error_size);
    } catch (const std::exception& e) {
        put(error, error_size, e.what());
        return 0;
    }
}

int gpu_hd_textures_reload(char* error, size_t error_size) {
    if (error && error_size) error[0] = 0;
    const Session* session = state().session.get();
    if (!session) {
        put(error, error_size, "No texture-pack session is active.");
        return 0;
    }
    std::string path;
    try {
        // The string belongs to the session that a successful reload destroys, so a copy is
        // passed. The path being equal, open_session hands the upload tracking over if replacement
        // or dumping is on.
        path = session->path;
    } catch (const std::exception& e) {
        put(error, error_size, e.what());
        return 0;
    }
    return gpu_hd_textures_configure(path.c_str(), session->replace, session->dump, error, error_size);
}

void gpu_hd_textures_shutdown(void) { close_session(state()); }

void gpu_hd_textures_set_dump_enabled(int on) {
    Session* session = state().session.get();
    const bool want = on != 0;
    if (!session || session->dump == want) return;
    renderer_sync("hd_set_dump");
    if (want) {
        // With replacement off the session was inactive until now, so it starts from empty
        // tracking. With replacement on, the tracking in use is kept.
        if (!session->replace) tracking_reset(*session);
    } else {
        char scratch[kScratch] = "";
        // Switching off first writes what is queued. The first failure records the message and
        // returns with dumping still set but marked failed; a further call to switch off then goes
        // through, because dump_failed is already true.
        if (duck_texture_pack_flush_dumps(session->duck_pack, scratch, sizeof scratch) < 0 && !session->dump_failed) {
            session->last_error = scratch;
            session->dump_failed = true;
            return;
        }
    }
    // A failed dump would otherwise end dumping for the session's life: switching clears it, and
    // the names already dumped may queue again (the writer leaves existing files as they are).
    if (session->dump_failed) duck_texture_pack_reset_dump(session->duck_pack);
    // Switching dumps off leaves the renderer's mode on while replacement still needs it.
    renderer_set_mode(want || session->replace ? 1 : 0);
    session->dump = want;
    session->dump_failed = false;
}

void gpu_hd_textures_reset_tracking(void) {
    if (Session* session = state().session.get()) tracking_reset(*session);
}

int gpu_hd_textures_replacements_enabled(void) {
    const Session* session = state().session.get();
    return session && session->replace ? 1 : 0;
}

int gpu_hd_textures_dump_enabled(void) {
    const Session* session = state().session.get();
    return session && session->dump ? 1 : 0;
}

int gpu_hd_textures_active(void) {
    const Session* session = state().session.get();
    if (!session) return 0;
    return session->replace ? 1 : session->dump ? 1 : 0;
}

void gpu_hd_textures_note_applied(void) {
    if (Session* session = state().session.get()) ++session->counters.applied_draws;
}

void gpu_hd_textures_note_gl_cache(int evicted) {
    Session* session = state().session.get();
    if (!session) return;
    if (evicted)
        ++session->counters.gl_evictions;
    else
        ++session->counters.gl_uploads;
}

void gpu_hd_textures_bind_vram(uint16_t* vram) { state().native_vram = vram; }

// Unlike gpu_hd_textures_bind_vram, which only stores the pointer, this also forgets what was
// tracked from the former contents.
void gpu_hd_textures_set_vram(uint16_t* vram) {
    State& s = state();
    s.native_vram = vram;
    if (s.session) tracking_reset(*s.session);
}

// Kept in the state and not in the session, so the setting survives a reload or a change of
// folder.
void gpu_hd_textures_suppress_dumps(int on) { state().dumps_suppressed = on != 0; }

uint64_t gpu_hd_textures_generation(void) { return state().generation; }

void gpu_hd_textures_get_diag(GpuHdTextureDiag* out) {
    if (!out) return;
    static const char kEmpty[] = "";
    *out = {};
    Session* session = state().session.get();
    if (!session) {
        out->root = out->diagnostic = kEmpty;
        return;
    }
    renderer_sync("hd_diag");
    *out = session->counters;
    // Points into the session's own string, so it is valid only until that session is replaced or
    // closed.
    out->root = session->path.c_str();
    out->active = session->replace || session->dump ? 1 : 0;
    out->replacements = session->replace ? 1 : 0;
    // After a failed dump this reads 0 although the session's dump switch is still set.
    out->dump = session->dump && !session->dump_failed ? 1 : 0;
    out->format = session->beetle_pack ? 1 : 2;
    DuckTexturePackInfo duck{};
    duck_texture_pack_get_info(session->duck_pack, &duck);
    out->decoded_images = duck.decoded_images;
    out->decode_evictions = duck.decode_evictions;
    out->decoded_bytes = duck.decoded_bytes;
    out->dumped_textures = duck.dumped_textures;
    out->pending_dump_sources = duck.pending_dump_sources;
    out->replacement_count = duck.replacement_count;
    // The replacement count set above is the other pack's; in the first layout the Beetle pack's
    // count takes its place.
    if (session->beetle_pack) {
        HdTexturePackInfo beetle{};
        hd_texture_pack_get_info(session->beetle_pack, &beetle);
        out->replacement_count = beetle.replacements;
    }
    try {
        // Joins both sources: a pack diagnostic "a" and a last error "b" give "a; b".
        std::string text = duck.diagnostic ? duck.diagnostic : "";
        if (!session->last_error.empty()) {
            if (!text.empty()) text += "; ";
            text += session->last_error;
        }
        // Every new text is appended and none is removed: growing a deque at its end does not move
        // its elements, so pointers returned earlier stay valid. A repeat of the latest text adds
        // nothing, which keeps regular polling from growing the list.
        if (session->diagnostics.empty() || session->diagnostics.back() != text)
            session->diagnostics.push_back(std::move(text));
        out->diagnostic = session->diagnostics.back().c_str();
    } catch (const std::exception&) {
        // If building the text fails, the latest stored one is returned, so the pointer is never
        // null.
        out->diagnostic = session->diagnostics.empty() ? kEmpty : session->diagnostics.back().c_str();
    }
}

}  // extern "C"
