/*
 * Loads a TOML description of a console image into a BiosProfile, throwing at the first fault. The
 * helpers split keys into required ones, where toml::find throws on absence, and optional ones,
 * where a default stands in. load_bios_config finds the project root first, because the image,
 * seeds and output paths are anchored to it, then walks the program block, the recompiler block
 * and the nested tables in one pass.
 */
#include "config/bios_profile.h"

#include <fmt/format.h>

#include <stdexcept>
#include <system_error>

#include <toml.hpp>

#include "common/paths.h"
#include "config/toml_reader.h"
#include "config/value_readers.h"

namespace QuenvarV4 {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// Addresses and sizes are written as TOML strings, so a bare integer under the key throws. The
// context text names the key for parse_hex, and the result is cut to 32 bits.
uint32_t hex_at(const toml::value& t, const char* key, const std::string& context) {
    return uint32_t(parse_hex(toml::find<std::string>(t, key), context));
}
std::string string_or(const toml::value& t, const char* key, const std::string& absent) {
    return t.contains(key) ? toml::find<std::string>(t, key) : absent;
}
// The default covers an absent key alone. A value of the wrong type, such as strict = "yes", still
// throws instead of passing for the default.
bool bool_or(const toml::value& t, const char* key, bool absent) {
    return t.contains(key) ? toml::find<bool>(t, key) : absent;
}
// Runs f on each element of an optional array of tables, in file order. as_array and as_table
// throw on another type, so f can look up keys in its argument at once.
template <class F>
void each_table(const toml::value& t, const char* key, F&& f) {
    if (!t.contains(key)) return;
    for (const toml::value& e : toml::find(t, key).as_array()) {
        (void)e.as_table();
        f(e);
    }
}

}  // namespace

BiosProfile load_bios_config(const fs::path& path) {
    BiosProfile p;
    p.config_path = path;
    const std::string where = path.string();
    std::error_code ec;
    // The error_code overload keeps exists from throwing, so an unreachable path and a missing
    // file end in the same message.
    if (!fs::exists(path, ec) || ec) fail(fmt::format("config file not found: {}", where));
    p.project_root = find_project_root(path);
    toml::value doc;
    try {
        doc = parse_toml_file(path);
    } catch (const toml::syntax_error& e) {
        fail(fmt::format("TOML syntax error in {}: {}", where, e.what()));
    } catch (const TomlLimitError& e) {
        fail(fmt::format("TOML syntax error in {}: {}", where, e.what()));
    }
    (void)doc.as_table();
    // Tested before the other blocks, so a file of runtime options gets this hint rather than a
    // complaint about a missing program block.
    if (doc.contains("runtime"))
        fail(fmt::format("{}: a BIOS profile has no [runtime] block \u2014 it describes an image, not a preference. "
                         "Runtime options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is "
                         "expressed by [recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, "
                         "deliver_event_ret enables the kernel-call HLE tier.)",
                         where));

    // [program] wins when a file holds both.
    const char* program_key = doc.contains("program") ? "program" : doc.contains("game") ? "game" : nullptr;
    if (!program_key) fail(fmt::format("{}: missing [program] (or [game]) block", where));
    const toml::value& prog = toml::find(doc, program_key);
    p.name = toml::find<std::string>(prog, "name");
    p.id = string_or(prog, "id", "");
    // Kept as written, because the default out_stem is derived from this text. p.rom may name
    // another file once resolve_bios_rom has searched the folder, and the stem does not follow it.
    std::string rom_value;
    if (prog.contains("rom")) rom_value = toml::find<std::string>(prog, "rom");
    else if (prog.contains("exe")) rom_value = toml::find<std::string>(prog, "exe");
    else fail(fmt::format("{}: [program] missing 'rom' or 'exe' field", where));
    p.rom = resolve_bios_rom(host_resolve(p.project_root, rom_value));
    p.load_address = hex_at(prog, "load_address", "program.load_address");
    p.entry_pc = hex_at(prog, "entry_pc", "program.entry_pc");
    p.text_size = hex_at(prog, "text_size", "program.text_size");
    if (prog.contains("image")) {
        const toml::value& image = toml::find(prog, "image");
        (void)image.as_table();
        p.image_sha256 = string_or(image, "sha256", "");
        p.redistributable = bool_or(image, "redistributable", false);
    }

    if (!doc.contains("recompiler")) fail(fmt::format("{}: missing [recompiler] block", where));
    const toml::value& rc = toml::find(doc, "recompiler");
    if (!rc.contains("seeds")) fail(fmt::format("{}: [recompiler] missing 'seeds' field", where));
    p.seeds = host_resolve(p.project_root, toml::find<std::string>(rc, "seeds"));
    p.out_dir = host_resolve(p.project_root, string_or(rc, "out_dir", "generated"));
    p.strict = bool_or(rc, "strict", true);
    p.out_stem = rc.contains("out_stem") ? toml::find<std::string>(rc, "out_stem")
                                         : derive_out_stem(fs::path(rom_value).filename().string());
    each_table(rc, "bios_vectors", [&](const toml::value& e) {
        BiosVectorTable v;
        v.ram_addr = hex_at(e, "ram_addr", "bios_vectors.ram_addr");
        v.index_reg = int32_t(toml::find<toml::integer>(e, "index_reg"));
        v.table_rom_addr = hex_at(e, "table_rom_addr", "bios_vectors.table_rom_addr");
        v.table_count = int32_t(toml::find<toml::integer>(e, "table_count"));
        // The one optional field of the entry; it stays 0 when absent.
        if (e.contains("table_ram_addr")) v.table_ram_addr = hex_at(e, "table_ram_addr", "bios_vectors.table_ram_addr");
        p.vectors.push_back(v);
    });
    each_table(rc, "bios_aliases", [&](const toml::value& e) {
        p.aliases.push_back({hex_at(e, "ram_addr", "bios_aliases.ram_addr"),
                             hex_at(e, "target_key", "bios_aliases.target_key")});
    });
    if (rc.contains("address_model")) {
        const toml::value& am = toml::find(rc, "address_model");
        (void)am.as_table();
        // The mask is a check, not a setting: it may be left out, a value other than 0x1FFFFFFF is
        // refused, and nothing is stored. That mask drops the top three address bits, taking
        // 0xBFC00000 to 0x1FC00000.
        if (am.contains("normalize_mask") && hex_at(am, "normalize_mask", "address_model.normalize_mask") != 0x1FFFFFFFu)
            fail(fmt::format("{}: address_model.normalize_mask must be 0x1FFFFFFF", where));
        each_table(am, "copy", [&](const toml::value& e) {
            BiosAddrCopy c;
            c.name = toml::find<std::string>(e, "name");
            c.rom_lo = hex_at(e, "rom_lo", "address_model.copy.rom_lo");
            c.rom_hi = hex_at(e, "rom_hi", "address_model.copy.rom_hi");
            c.ram_lo = hex_at(e, "ram_lo", "address_model.copy.ram_lo");
            c.runtime_base = hex_at(e, "runtime_base", "address_model.copy.runtime_base");
            // There is no default here: leaving the key out throws in toml::find, and the test
            // below rejects other spellings, so dispatch_ram false can only mean "rom".
            const std::string key = toml::find<std::string>(e, "dispatch_key");
            if (key != "ram" && key != "rom")
                fail(fmt::format("{}: address_model.copy '{}': dispatch_key must be \"ram\" or \"rom\", got '{}'", where,
                                 c.name, key));
            c.dispatch_ram = key == "ram";
            c.kernel_bless = bool_or(e, "kernel_bless", false);
            p.copies.push_back(c);
        });
    }
    each_table(rc, "install_slots", [&](const toml::value& e) {
        BiosInstallSlot s;
        s.ram_addr = hex_at(e, "ram_addr", "install_slots.ram_addr");
        // Read as hex text like the addresses; without it the slot keeps its length of 16.
        if (e.contains("len")) s.len = hex_at(e, "len", "install_slots.len");
        // An absent key counts as "jalr" and gives 0. Matching is case-sensitive, so "None" is
        // refused.
        const std::string resume = string_or(e, "resume", "jalr");
        if (resume == "jalr") s.resume = 0;
        else if (resume == "fallthrough") s.resume = 1;
        else if (resume == "none") s.resume = 2;
        else
            fail(fmt::format("{}: install_slots 0x{:08X}: resume must be \"jalr\", \"fallthrough\" or \"none\", got '{}'",
                             where, s.ram_addr, resume));
        p.install_slots.push_back(s);
    });
    if (rc.contains("runtime_exports")) {
        const toml::value& ex = toml::find(rc, "runtime_exports");
        (void)ex.as_table();
        // The two exports are independent, and an absent one leaves its field 0.
        if (ex.contains("shell_entry_phys"))
            p.shell_entry_phys = hex_at(ex, "shell_entry_phys", "runtime_exports.shell_entry_phys");
        if (ex.contains("deliver_event_ret"))
            p.deliver_event_ret = hex_at(ex, "deliver_event_ret", "runtime_exports.deliver_event_ret");
    }
    return p;
}

}  // namespace QuenvarV4
