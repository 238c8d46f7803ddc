/*
 * Builds a GameConfig from game.toml, failing by exception at the first rule broken. One Reader
 * carries the half-filled config, the message prefix and the executable's name through a fixed
 * series of passes, which check new values against those already stored. The order matters: the
 * game block supplies the name that the recompiler pass turns into an output stem, and the first
 * recompiler pass proves that the block exists for the second. Layout values left out of the file
 * come from the executable's header, read from a host file or out of the first disc.
 */
#include "config/game_config.h"

#include "cdrom/disc/disc_boot_exe.h"

#include "common/paths.h"
#include "config/game_tables.h"
#include "config/ps_exe.h"
#include "config/toml_reader.h"
#include "config/value_readers.h"

#include <fmt/format.h>

#include <optional>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace QuenvarV4 {
namespace {

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

std::string str(const toml::value& t, const char* key) { return toml::find<std::string>(t, key); }
bool boolean(const toml::value& t, const char* key) { return toml::find<bool>(t, key); }
int64_t integer(const toml::value& t, const char* key) { return toml::find<toml::integer>(t, key); }
// Takes a quoted value, so a bare TOML integer throws. context tells parse_hex which key to name,
// and the result is cut to 32 bits.
uint32_t hex(const toml::value& t, const char* key, const std::string& context) {
    return uint32_t(parse_hex(str(t, key), context));
}

// Appends to out and leaves it alone when the key is absent, so the result does not tell an absent
// list from an empty array. read_netplay calls contains itself where that difference counts.
void hex_list(const toml::value& t, const char* key, const std::string& context, std::vector<uint32_t>& out) {
    if (!t.contains(key)) return;
    for (const std::string& s : toml::find<std::vector<std::string>>(t, key)) out.push_back(uint32_t(parse_hex(s, context)));
}

// The table under key, type-checked; null when absent.
const toml::value* table_at(const toml::value& parent, const char* key) {
    if (!parent.contains(key)) return nullptr;
    // A key that is present with another type throws at as_table instead of passing for absent.
    const toml::value& t = toml::find(parent, key);
    (void)t.as_table();
    // The pointer leads into parent, so it holds only while the parsed document lives;
    // load_game_config keeps doc until the passes are done.
    return &t;
}

// State shared by the passes. cfg.project_root and path must be set before the first one, since
// read_game resolves paths and words its messages with them. exe_value is filled by read_game and
// used again by read_recompiler_first.
struct Reader {
    GameConfig cfg;
    std::string path;  // absolute path of game.toml, the prefix of most messages
    std::string exe_value;

    std::string at(const std::string& message) const { return path + ": " + message; }

    // ---- [game] -----------------------------------------------------------------------------------------
    void read_game(const toml::value& doc) {
        const toml::value* g = table_at(doc, "game");
        // [game] wins when both blocks exist, the reverse of load_bios_config.
        if (!g) g = table_at(doc, "program");
        if (!g) fail(at("missing [game] (or [program]) block"));
        const toml::value& t = *g;
        cfg.name = str(t, "name");
        if (t.contains("id")) cfg.id = str(t, "id");
        if (t.contains("region")) cfg.region = str(t, "region");
        // The casts keep the low 32 bits of the 64-bit TOML integer: 2 stays 2, and -1 passes
        // through 0xFFFFFFFF and comes out as -1 again.
        if (t.contains("players")) cfg.players = int32_t(uint32_t(uint64_t(integer(t, "players"))));
        // exe wins over rom. When both are absent, the comma expression in the third branch calls
        // read_discs for its side effect and then tests whether it found any disc.
        if (t.contains("exe")) {
            exe_value = str(t, "exe");
        } else if (t.contains("rom")) {
            exe_value = str(t, "rom");
        } else if (read_discs(t), !cfg.discs.empty()) {
            // No executable named: the one the first disc boots, as the console would.
            DiscBootExe boot;
            std::string error;
            if (!read_disc_boot_exe(cfg.discs.front().string(), boot, error))
                fail(at("[game] names no 'exe' or 'rom' and its disc cannot give one: " + error));
            exe_value = boot.name;
            // A non-empty exe_on_disc marks the disc case for the rest of this method: no host
            // path is resolved, the header is parsed from the bytes in memory, and the disc list
            // is not read a second time.
            cfg.exe_on_disc = boot.name;
            cfg.exe_on_disc_bytes = std::move(boot.bytes);
        } else {
            fail(at("[game] missing 'exe' or 'rom' field"));
        }
        if (cfg.exe_on_disc.empty()) cfg.exe_path = host_resolve(cfg.project_root, exe_value);

        std::optional<Quenvar::PS1ExeHeader> header;
        // The header is needed only when one of these four keys is missing. With all four given,
        // this method does not open a host executable at all.
        bool all_layout = t.contains("load_address") && t.contains("entry_pc") && t.contains("text_size") &&
                          t.contains("stack_base");
        if (!all_layout) {
            // A parse failure is not reported here; it just leaves header empty. The load address
            // and text size then fail below if the file does not give them, while the entry point
            // and stack have fallbacks.
            std::string ignored;
            auto exe = cfg.exe_on_disc.empty() ? Quenvar::PS1ExeParser::parse_file(cfg.exe_path, ignored)
                                               : Quenvar::PS1ExeParser::parse_buffer(cfg.exe_on_disc_bytes, ignored);
            if (exe) header = exe->header;
        }
        if (t.contains("load_address")) {
            cfg.load_address = hex(t, "load_address", "game.load_address");
        } else if (header) {
            cfg.load_address = header->load_address;
        } else {
            fail("game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");
        }
        if (t.contains("entry_pc")) {
            cfg.entry_pc = hex(t, "entry_pc", "game.entry_pc");
        } else {
            // Without a header the program is taken to start at its first loaded byte.
            cfg.entry_pc = header ? header->entry_pc : cfg.load_address;
        }
        if (t.contains("text_size")) {
            cfg.text_size = hex(t, "text_size", "game.text_size");
        } else if (header) {
            // Rounds the header's size up to a multiple of 4096: 0x1800 becomes 0x2000, and 0x2000
            // stays as it is. A text_size given in the file is taken without rounding.
            cfg.text_size = uint32_t((uint64_t(header->text_size) + 4095) & ~uint64_t(4095));
        } else {
            fail("game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header");
        }
        if (t.contains("stack_base")) {
            cfg.stack_base = hex(t, "stack_base", "game.stack_base");
        } else {
            // A zero stack base in the header counts as not given, so the default is used for it
            // just as when there is no header.
            cfg.stack_base = (header && header->stack_base != 0) ? header->stack_base : 0x801FFFF0u;
        }
        // Skipped for an executable taken from a disc, because read_discs appends and would list
        // each disc twice.
        if (cfg.exe_on_disc.empty()) read_discs(t);
        if (t.contains("disc_serials")) cfg.disc_serials = toml::find<std::vector<std::string>>(t, "disc_serials");
        if (t.contains("disc_crc")) {
            // Zero is a possible CRC, so a separate flag records that the key was given.
            cfg.disc_crc = hex(t, "disc_crc", "game.disc_crc");
            cfg.has_disc_crc = true;
        }
        if (t.contains("disc_sha1")) cfg.disc_sha1 = ascii_lower(str(t, "disc_sha1"));
    }

    void read_discs(const toml::value& t) {
        // discs wins over disc when both are given. File order is kept, and it matters: read_game
        // boots the front entry when no executable is named.
        if (t.contains("discs")) {
            for (const std::string& d : toml::find<std::vector<std::string>>(t, "discs"))
                cfg.discs.push_back(host_resolve(cfg.project_root, d));
        } else if (t.contains("disc")) {
            cfg.discs.push_back(host_resolve(cfg.project_root, str(t, "disc")));
        }
    }

    // ---- [netplay] --------------------------------------------------------------------------------------
    void read_netplay(const toml::value& doc) {
        const toml::value* n = table_at(doc, "netplay");
        if (!n) return;
        const toml::value& t = *n;
        if (t.contains("content_negotiation")) cfg.content_negotiation = boolean(t, "content_negotiation");
        if (t.contains("require_cue")) cfg.require_cue = boolean(t, "require_cue");
        if (t.contains("required_tracks")) cfg.required_tracks = int32_t(uint32_t(uint64_t(integer(t, "required_tracks"))));
        if (t.contains("required_leadout_lba")) {
            // The flag tells a required value of 0 from no requirement, as has_disc_crc does.
            cfg.required_leadout_lba = uint32_t(uint64_t(integer(t, "required_leadout_lba")));
            cfg.has_required_leadout_lba = true;
        }
        if (t.contains("required_disc_fp")) cfg.required_disc_fp = ascii_lower(str(t, "required_disc_fp"));
        if (t.contains("required_disc_fps")) {
            for (const std::string& fp : toml::find<std::vector<std::string>>(t, "required_disc_fps"))
                cfg.required_disc_fps.push_back(ascii_lower(fp));
        }
        if (t.contains("local_viewport")) {
            // Read before the aspect, renderer and state keys, which are checked against it. An
            // empty string passes and counts as no viewport.
            cfg.local_viewport = ascii_lower(str(t, "local_viewport"));
            if (!cfg.local_viewport.empty() && cfg.local_viewport != "vertical_split")
                fail(fmt::format("[netplay] local_viewport must be \"vertical_split\", got '{}'", cfg.local_viewport));
        }
        if (t.contains("local_viewport_aspect")) {
            cfg.local_viewport_aspect = ascii_lower(str(t, "local_viewport_aspect"));
            const std::string& a = cfg.local_viewport_aspect;
            // An empty aspect is taken as not set and passes even without local_viewport. The
            // renderer below has no such exception: once its key is present, it must hold one of
            // the two names.
            if (!a.empty()) {
                if (a != "16:9" && a != "21:9" && a != "fixed" && a != "adaptive")
                    fail(fmt::format("[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or "
                                     "\"adaptive\", got '{}'",
                                     a));
                if (cfg.local_viewport.empty()) fail("[netplay] local_viewport_aspect requires local_viewport");
            }
        }
        hex_list(t, "local_viewport_width_sites", "netplay.local_viewport_width_sites", cfg.local_viewport_width_sites);
        if (t.contains("local_viewport_renderer")) {
            cfg.local_viewport_renderer = ascii_lower(str(t, "local_viewport_renderer"));
            const std::string& r = cfg.local_viewport_renderer;
            if (r != "native_wide" && r != "projection")
                fail(fmt::format("[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got '{}'", r));
            if (cfg.local_viewport.empty()) fail("[netplay] local_viewport_renderer requires local_viewport");
        }
        // The renderer has to be read by now, because a non-empty site list is valid only for
        // "projection".
        const auto& sites = cfg.local_viewport_width_sites;
        if (!sites.empty()) {
            if (cfg.local_viewport_renderer != "projection")
                fail("[netplay] local_viewport_width_sites requires projection renderer");
            if (sites.size() > kMaxLocalViewportWidthSites)
                fail("[netplay] local_viewport_width_sites supports at most 16 sites");
            for (size_t i = 0; i < sites.size(); ++i) {
                // Alignment is tested on the address as written, and the RAM limit on its physical
                // part, which must lie below 0x800000 (8 MiB). 0x80010002 fails the first test,
                // being two bytes past a word boundary.
                if (sites[i] % 4 != 0 || (sites[i] & kPhysicalMask) >= 0x800000u)
                    fail("[netplay] local_viewport_width_sites requires aligned main RAM addresses");
                // Compares each site with the earlier ones, so each pair is seen once. The masks
                // make two segment aliases of one word count as duplicates, though their text
                // differs.
                for (size_t j = 0; j < i; ++j) {
                    if ((sites[j] & kPhysicalWordMask) == (sites[i] & kPhysicalWordMask))
                        fail("[netplay] duplicate local_viewport_width_sites address");
                }
            }
        }
        bool has_addr = t.contains("local_viewport_state_addr");
        bool has_values = t.contains("local_viewport_state_values");
        // Either both keys are present or neither. Presence is what counts here, so an empty
        // values array gets past this test and is caught after the list has been read.
        if (has_addr != has_values)
            fail("[netplay] local_viewport_state_addr and local_viewport_state_values must be set together");
        if (has_addr) {
            if (cfg.local_viewport.empty()) fail("[netplay] local_viewport_state_addr requires local_viewport");
            cfg.local_viewport_state_addr = hex(t, "local_viewport_state_addr", "netplay.local_viewport_state_addr");
            hex_list(t, "local_viewport_state_values", "netplay.local_viewport_state_values",
                     cfg.local_viewport_state_values);
            if (cfg.local_viewport_state_values.empty())
                fail("[netplay] local_viewport_state_values must not be empty");
        }
    }

    // ---- [recompiler], first pass -----------------------------------------------------------------------
    void read_recompiler_first(const toml::value& doc) {
        // table_at gives null for an absent key, so this test has to come before the dereference.
        // read_recompiler_second relies on it too.
        if (!doc.contains("recompiler")) fail(at("missing [recompiler] block"));
        const toml::value& t = *table_at(doc, "recompiler");
        // Seeds only add entries to what the translator finds by itself: a game may have none.
        if (t.contains("seeds")) cfg.seeds = host_resolve(cfg.project_root, str(t, "seeds"));
        if (t.contains("bios_thunks")) cfg.bios_thunks = host_resolve(cfg.project_root, str(t, "bios_thunks"));
        if (t.contains("bios_config")) cfg.bios_config = host_resolve(cfg.project_root, str(t, "bios_config"));
        cfg.out_dir = host_resolve(cfg.project_root, t.contains("out_dir") ? str(t, "out_dir") : std::string("generated"));
        if (t.contains("strict")) cfg.strict = boolean(t, "strict");
        if (t.contains("discovery")) cfg.discovery = str(t, "discovery");
        // Runs whether or not the key was given, so the built-in default must also be one of these
        // two names.
        if (cfg.discovery != "whole-image" && cfg.discovery != "reachable")
            fail(at("[recompiler].discovery must be 'whole-image' or 'reachable'"));
        if (t.contains("out_stem")) {
            cfg.out_stem = str(t, "out_stem");
        } else {
            // Splits on both kinds of slash by hand, since a backslash is an ordinary character to
            // std::filesystem on POSIX hosts. bin\game.exe gives game.exe, and a name without a
            // slash is used whole.
            size_t sep = exe_value.find_last_of("/\\");
            cfg.out_stem = derive_out_stem(sep == std::string::npos ? exe_value : exe_value.substr(sep + 1));
        }
        // Returns early when there are no patches, so reading of any further key belongs above
        // this line.
        if (!t.contains("patch")) return;
        for (const toml::value& el : toml::find<toml::array>(t, "patch")) {
            RecompilerPatch p;
            p.id = str(el, "id");
            p.address = hex(el, "address", "recompiler.patch.address");
            p.expected = hex(el, "expected", "recompiler.patch.expected");
            p.replacement = hex(el, "replacement", "recompiler.patch.replacement");
            if (el.contains("note")) p.note = str(el, "note");
            if (p.id.empty()) fail("recompiler.patch.id must not be empty");
            // MIPS instructions are four bytes long and aligned: 0x80010004 passes, 0x80010006
            // does not.
            if (p.address % 4 != 0)
                fail(at(fmt::format("recompiler patch '{}' address 0x{:08X} is not instruction-aligned", p.id, p.address)));
            // The ids are compared in a loop of their own before the addresses, so a patch that
            // repeats both is reported by its id.
            for (const RecompilerPatch& other : cfg.patches) {
                if (other.id == p.id) fail(at(fmt::format("duplicate [[recompiler.patch]] id '{}'", p.id)));
            }
            for (const RecompilerPatch& other : cfg.patches) {
                // Compared by physical address, because 0x80010000 and 0xA0010000 are two views of
                // the same word and two patches there would compete for one instruction.
                if ((other.address & kPhysicalMask) == (p.address & kPhysicalMask))
                    fail(at(fmt::format("duplicate [[recompiler.patch]] physical address 0x{:08X} (KUSEG/KSEG "
                                        "aliases are one site)",
                                        p.address & kPhysicalMask)));
            }
            // Added only after its checks, so a patch is compared with those before it and not
            // with itself.
            cfg.patches.push_back(std::move(p));
        }
    }

    void read_offer_vulkan(const toml::value& doc) {
        if (const toml::value* v = table_at(doc, "video")) {
            if (v->contains("offer_vulkan")) cfg.offer_vulkan = boolean(*v, "offer_vulkan");
        }
    }

    void read_data_shards(const toml::value& doc) {
        if (const toml::value* d = table_at(doc, "data_shards")) hex_list(*d, "funcs", "data_shards.funcs", cfg.data_shard_funcs);
    }

    // ---- [recompiler], second pass ----------------------------------------------------------------------
    void read_recompiler_second(const toml::value& doc) {
        const toml::value& t = *table_at(doc, "recompiler");
        if (t.contains("mod_instruction_sites")) {
            for (const std::string& s : toml::find<std::vector<std::string>>(t, "mod_instruction_sites")) {
                uint32_t site = uint32_t(parse_hex(s, "recompiler.mod_instruction_sites"));
                // The first test stops addresses from 0xC0000000 up, which the mask could
                // otherwise fold into the RAM range. The others ask for a word boundary and a
                // physical address below 8 MiB.
                if (site > 0xBFFFFFFFu || site % 4 != 0 || (site & kPhysicalMask) >= 0x800000u)
                    fail("mod instruction site must be aligned main RAM");
                cfg.mod_instruction_sites.push_back(site);
            }
        }
        hex_list(t, "mod_function_entry_funcs", "recompiler.mod_function_entry_funcs", cfg.mod_function_entry_funcs);
        hex_list(t, "hot_funcs", "recompiler.hot_funcs", cfg.hot_funcs);
        if (t.contains("load_charge_batch")) cfg.load_charge_batch = boolean(t, "load_charge_batch");
        hex_list(t, "load_charge_batch_funcs", "recompiler.load_charge_batch_funcs", cfg.load_charge_batch_funcs);
        // Batching with no list of its own falls back to the hot functions, so hot_funcs must be
        // read before this line. With batching off, the list stays as given, even when empty.
        if (cfg.load_charge_batch && cfg.load_charge_batch_funcs.empty()) cfg.load_charge_batch_funcs = cfg.hot_funcs;
    }

    // ---- [load_accel.vsync_query] -----------------------------------------------------------------------
    void read_vsync_query(const toml::value& doc) {
        const toml::value* la = table_at(doc, "load_accel");
        if (!la) return;
        const toml::value* vq = table_at(*la, "vsync_query");
        if (!vq) return;
        const toml::value& t = *vq;
        // keys and the fields array below are matched by index. A new entry must take the same
        // place in both, and the counts of 5 must change with them.
        static const char* const keys[] = {"func", "counter_addr", "gpustat_ptr_addr", "timer1_ptr_addr",
                                           "timer1_cache_addr"};
        int present = 0;
        for (const char* k : keys) present += t.contains(k) ? 1 : 0;
        // None of the five keys means the feature is not used, and the event horizon keys are then
        // not read either. One to four of them is an error.
        if (present == 0) return;
        if (present != 5)
            fail(at("[load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
                    "timer1_cache_addr must be set together"));
        uint32_t* fields[] = {&cfg.vsync_query_func, &cfg.vsync_query_counter_addr, &cfg.vsync_query_gpustat_ptr_addr,
                              &cfg.vsync_query_timer1_ptr_addr, &cfg.vsync_query_timer1_cache_addr};
        // Writes straight into cfg through the pointers and builds the message context from the
        // key, such as load_accel.vsync_query.func.
        for (int i = 0; i < 5; ++i) *fields[i] = hex(t, keys[i], std::string("load_accel.vsync_query.") + keys[i]);
        hex_list(t, "event_horizon_sites", "load_accel.vsync_query.event_horizon_sites", cfg.event_horizon_sites);
        hex_list(t, "event_horizon_extra_sites", "load_accel.vsync_query.event_horizon_extra_sites",
                 cfg.event_horizon_extra_sites);
        if (t.contains("event_horizon_any")) cfg.event_horizon_any = boolean(t, "event_horizon_any");
    }
};

}  // namespace

GameConfig load_game_config(const fs::path& path) {
    Reader r;
    std::error_code ec;
    fs::path absolute = path.has_root_directory() ? path : fs::absolute(path, ec);
    // If no absolute form can be had, the path is kept as given, and the existence test below
    // decides.
    if (ec) absolute = path;
    r.cfg.config_path = absolute;
    r.path = absolute.string();

    // ec may still hold the failure from fs::absolute, which must not be taken for one from
    // exists.
    ec.clear();
    bool exists = fs::exists(absolute, ec);
    if (ec || !exists) fail(fmt::format("game config not found: {}", r.path));
    r.cfg.project_root = find_project_root(absolute);

    toml::value doc;
    // Only syntax and limit faults are reworded here. A wrong type or an absent required key
    // throws later, from the toml calls inside the passes.
    try {
        doc = parse_toml_file(absolute);
    } catch (const toml::syntax_error& e) {
        throw std::runtime_error(fmt::format("TOML syntax error in {}: {}", r.path, e.what()));
    } catch (const TomlLimitError& e) {
        throw std::runtime_error(fmt::format("TOML syntax error in {}: {}", r.path, e.what()));
    }
    (void)doc.as_table();

    // read_game goes first because it sets exe_value, and read_recompiler_first goes before
    // read_recompiler_second because it rejects a missing block.
    r.read_game(doc);
    r.read_netplay(doc);
    r.read_recompiler_first(doc);
    r.read_offer_vulkan(doc);
    r.read_data_shards(doc);
    r.read_recompiler_second(doc);
    r.read_vsync_query(doc);
    read_widescreen_tables(doc, r.path, r.cfg);
    r.cfg.runtime = parse_runtime_block(doc, r.cfg.project_root);
    read_draw_distance_clamps(doc, r.path, r.cfg);
    read_quality_presets(doc, r.path, r.cfg);
    // r.cfg is a member of a local object, not a local variable itself, so without std::move the
    // whole config would be copied, with any executable bytes taken from the disc.
    return std::move(r.cfg);
}

}  // namespace QuenvarV4
