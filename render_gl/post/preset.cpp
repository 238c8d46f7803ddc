// The "pfx 1" preset parser: line-oriented directives, checked as they come and once more at the
// end; every failure leaves the chain empty with a message naming the line.
#include "render_gl/post/preset.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render_gl/post/builtin_presets.h"

namespace {

// Turns preset text into a PostFxChain: passes in the order they are written, each with its shader
// source, inputs, uniforms and settings. Text comes from a file or from a built-in table, and both
// routes end in pfx_chain_parse, which splits lines with token() and gets shader source through a
// loader callback. The loader decides where shaders may come from, and its heap buffers then
// belong to the chain until pfx_chain_free. A directive applies to the pass opened last, so the
// order of lines matters. After the last line, a second stage checks what no single line can show.
// Failures are returned as 0 or null, with text in the caller's error buffer.
enum { NAME_CUT = 31, KEYWORD_CUT = 15, SHADER_ARG_CUT = 511, MSG = 200, LOADER_MSG = 160, PATH_CUT = 1023 };

void put(char* out, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// A null or zero-sized buffer drops the message, so callers may pass no error buffer. Longer text
// is cut to fit and still terminated.
void put(char* out, size_t size, const char* fmt, ...) {
    if (!out || size == 0) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(out, size, fmt, ap);
    va_end(ap);
}

// Uses malloc because shaders are released with std::free. Returns null when memory runs out.
char* heap_copy(const char* s) {
    const size_t n = std::strlen(s) + 1;
    char* p = static_cast<char*>(std::malloc(n));
    if (p) std::memcpy(p, s, n);
    return p;
}

// '#' counts as a delimiter, which is how trailing comments work: the cursor stops on it and never
// moves past, so further tokens on that line come back empty. '\r' does the same for files with
// CRLF line ends.
bool delimiter(char c) { return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#'; }

// Reads one token of the line at *p (stopping at the line end), cut to `cut` characters.
void token(const char** p, const char* end, char* out, size_t cut) {
    // `out` must hold cut + 1 bytes. An empty result means the line has no more tokens; callers
    // test out[0] for that.
    const char* s = *p;
    while (s < end && (*s == ' ' || *s == '\t')) ++s;
    size_t n = 0;
    while (s < end && !delimiter(*s)) {
        // Surplus characters are consumed but not stored, so the next token starts in the right
        // place. With a cut of 31, a 40-character name keeps its first 31, and two names that
        // differ only after that count as the same.
        if (n < cut) out[n++] = *s;
        ++s;
    }
    out[n] = 0;
    *p = s;
}

// The whole token must be a number: "1.5" passes, while "1.5x" and an empty token fail and leave
// *out untouched.
bool complete_float(const char* t, float* out) {
    if (!*t) return false;
    char* e = nullptr;
    const float v = std::strtof(t, &e);
    if (e == t || *e) return false;
    *out = v;
    return true;
}

}  // namespace

extern "C" {

// Returns a terminated malloc buffer that the caller frees, or null with a message. A null path is
// reported like a file that cannot be opened.
char* pfx_read_file(const char* path, char* error, size_t error_size) {
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        put(error, error_size, "cannot open '%s'", path ? path : "");
        return nullptr;
    }
    // Read at most one byte past the limit: a longer file is refused without reading it whole.
    char* buf = static_cast<char*>(std::malloc((size_t)PFX_FILE_LIMIT + 2));
    // The two extra bytes are one to detect a file over the limit and one for the terminator.
    if (!buf) {
        std::fclose(f);
        put(error, error_size, "out of memory");
        return nullptr;
    }
    const size_t n = std::fread(buf, 1, (size_t)PFX_FILE_LIMIT + 1, f);
    std::fclose(f);
    if (n > (size_t)PFX_FILE_LIMIT) {
        std::free(buf);
        put(error, error_size, "'%s' too large", path);
        return nullptr;
    }
    buf[n] = 0;
    char* shrunk = static_cast<char*>(std::realloc(buf, n + 1));
    // When realloc fails the old block is still valid, so it is returned at its full size.
    return shrunk ? shrunk : buf;
}

// Looks up the name after the 8-character prefix, so "builtin:abc" asks for "abc". The result is a
// heap copy, since the chain frees its shaders and must not be handed the table's own string.
static char* pfx_builtin_only(const char* argument, void*, char* message, size_t message_size) {
    static const char kPrefix[] = "builtin:";
    if (std::strncmp(argument, kPrefix, sizeof kPrefix - 1) != 0) {
        put(message, message_size, "built-in presets take built-in shaders only: '%s'", argument);
        return nullptr;
    }
    const char* src = pfx_builtin_shader(argument + sizeof kPrefix - 1);
    if (!src) {
        put(message, message_size, "unknown built-in shader '%s'", argument + sizeof kPrefix - 1);
        return nullptr;
    }
    char* copy = heap_copy(src);
    if (!copy) put(message, message_size, "out of memory");
    return copy;
}

// The context is the preset's directory. Relative arguments are joined to it; absolute ones, or
// any argument when the directory is empty, are opened as given. "builtin:" arguments go to the
// built-in table, so a preset file can mix both kinds.
static char* pfx_file_loader(const char* argument, void* context, char* message, size_t message_size) {
    if (std::strncmp(argument, "builtin:", 8) == 0) return pfx_builtin_only(argument, nullptr, message, message_size);
    const char* base = static_cast<const char*>(context);
    char path[PATH_CUT + 1];
    if (base && *base && argument[0] != '/')
        std::snprintf(path, sizeof path, "%s/%s", base, argument);
    else
        std::snprintf(path, sizeof path, "%s", argument);
    return pfx_read_file(path, message, message_size);
}

// Frees the shaders but not the chain struct, which belongs to the caller. Because the count drops
// to zero, a second call does nothing.
void pfx_chain_free(PostFxChain* chain) {
    if (!chain) return;
    for (int i = 0; i < chain->pass_count && i < PFX_MAX_PASSES; ++i) {
        std::free(chain->passes[i].shader);
        chain->passes[i].shader = nullptr;
    }
    chain->pass_count = 0;
}

// Returns 1 with a filled chain or 0 with no passes. The struct is cleared without freeing, so a
// chain that still holds shaders must go through pfx_chain_free first. A null loader means
// built-in shaders only. `name` is just a label and is kept even on failure.
int pfx_chain_parse(const char* text, const char* name, PfxLoader loader, void* loader_context, PostFxChain* chain,
                    char* error, size_t error_size) {
    if (!chain) return 0;
    std::memset(chain, 0, sizeof *chain);
    std::snprintf(chain->name, sizeof chain->name, "%s", name ? name : "");
    if (!loader) loader = pfx_builtin_only;
    if (!text) text = "";
    char msg[MSG] = "";
    int line_no = 0;
    bool header = false, failed = false, prefixed = true;
    const char* p = text;
    // Setting `failed` ends the loop at the next test, so the first error is the one reported.
    while (*p && !failed) {
        ++line_no;
        // A scan that stops at the line's end: strchr on the rest of a large preset made parsing
        // quadratic wherever the whole string is checked per call.
        const char* end = p;
        while (*end && *end != '\n') ++end;
        const char* cur = p;
        p = *end ? end + 1 : end;
        char dir[NAME_CUT + 1];
        token(&cur, end, dir, NAME_CUT);
        // Blank and comment-only lines are skipped after being counted, so line numbers match the
        // text. They may also come before the header.
        if (!dir[0]) continue;
        if (!header) {
            char ver[KEYWORD_CUT + 1];
            token(&cur, end, ver, KEYWORD_CUT);
            // The version is compared as text, so "1.0" is refused.
            if (std::strcmp(dir, "pfx") != 0 || std::strcmp(ver, "1") != 0) {
                put(msg, sizeof msg, "expected 'pfx 1' first");
                failed = true;
            }
            header = true;
            continue;
        }
        if (std::strcmp(dir, "pass") == 0) {
            char pname[NAME_CUT + 1];
            token(&cur, end, pname, NAME_CUT);
            if (chain->pass_count >= PFX_MAX_PASSES) {
                put(msg, sizeof msg, "more than %d passes", PFX_MAX_PASSES);
                failed = true;
            } else if (!pname[0]) {
                put(msg, sizeof msg, "pass needs a name");
                failed = true;
            } else {
                // Names must be unique because inputs refer to passes by name.
                for (int i = 0; i < chain->pass_count && !failed; ++i)
                    if (std::strcmp(chain->passes[i].name, pname) == 0) {
                        put(msg, sizeof msg, "duplicate pass '%s'", pname);
                        failed = true;
                    }
                if (!failed) {
                    // The chain was zeroed at the start, so a new pass already has rgba8, linear,
                    // replace and run. Scale is the one default that is not zero. Counting the
                    // pass now also lets the failure path free a shader loaded for it later.
                    PostFxPass& np = chain->passes[chain->pass_count++];
                    std::snprintf(np.name, sizeof np.name, "%s", pname);
                    np.scale = 1.0f;
                }
            }
            continue;
        }
        if (chain->pass_count == 0) {
            put(msg, sizeof msg, "'%s' outside a pass", dir);
            failed = true;
            continue;
        }
        // Settings go to the latest pass; an earlier one cannot be reopened.
        PostFxPass& ps = chain->passes[chain->pass_count - 1];
        const int index = chain->pass_count - 1;
        if (std::strcmp(dir, "shader") == 0) {
            char arg[SHADER_ARG_CUT + 1];
            token(&cur, end, arg, SHADER_ARG_CUT);
            std::free(ps.shader);
            // A repeated shader line replaces the earlier source. The pointer must be cleared
            // here, because the missing-argument exit below leads to pfx_chain_free, which would
            // otherwise free it twice.
            ps.shader = nullptr;
            if (!arg[0]) {
                put(msg, sizeof msg, "shader needs an argument");
                failed = true;
                continue;
            }
            char lmsg[LOADER_MSG] = "";
            // The chain takes ownership of the returned buffer, so a loader must return malloc
            // memory, or null after writing its message.
            ps.shader = loader(arg, loader_context, lmsg, sizeof lmsg);
            if (!ps.shader) {
                put(msg, sizeof msg, "%s", lmsg);
                failed = true;
            }
        } else if (std::strcmp(dir, "input") == 0) {
            char sampler[NAME_CUT + 1], src[NAME_CUT + 1];
            token(&cur, end, sampler, NAME_CUT);
            token(&cur, end, src, NAME_CUT);
            if (!sampler[0] || !src[0]) {
                put(msg, sizeof msg, "input <sampler> <source>");
                failed = true;
                continue;
            }
            if (ps.input_count >= PFX_MAX_INPUTS) {
                put(msg, sizeof msg, "more than %d inputs", PFX_MAX_INPUTS);
                failed = true;
                continue;
            }
            // -100 means no match yet. Pass indices start at 0, and the PFX_SRC_ constants must
            // not take this value.
            int source = -100;
            if (std::strcmp(src, "source") == 0) {
                source = PFX_SRC_SOURCE;
            } else if (std::strcmp(src, "source_down") == 0) {
                source = PFX_SRC_SOURCE_DOWN;
            } else if (std::strcmp(src, "mask") == 0) {
                source = PFX_SRC_MASK;
                chain->uses_mask = 1;
            } else if (std::strcmp(src, "previous") == 0) {
                if (index == 0) {
                    put(msg, sizeof msg, "the first pass has no previous");
                    failed = true;
                    continue;
                }
                // Stored as a plain index: in the fourth pass, index 3, "previous" becomes 2.
                source = index - 1;
            } else {
                // Searching only below `index` keeps a pass from reading itself or a later pass.
                // The reserved words are tested first, so a pass named "mask" cannot be reached by
                // name.
                for (int i = 0; i < index; ++i)
                    if (std::strcmp(chain->passes[i].name, src) == 0) source = i;
            }
            if (source == -100) {
                put(msg, sizeof msg, "unknown input '%s' (source, mask, previous or an earlier pass)", src);
                failed = true;
                continue;
            }
            PostFxInput& in = ps.inputs[ps.input_count++];
            std::snprintf(in.sampler, sizeof in.sampler, "%s", sampler);
            in.source = source;
        } else if (std::strcmp(dir, "scale") == 0) {
            char num[NAME_CUT + 1];
            token(&cur, end, num, NAME_CUT);
            char* e = nullptr;
            const float v = std::strtof(num, &e);
            // The negated range test also refuses NaN, for which both comparisons are false;
            // testing v <= 0 || v > 4 would let it through.
            if (e == num || !(v > 0.0f && v <= 4.0f)) {
                put(msg, sizeof msg, "scale must be in (0, 4]");
                failed = true;
                continue;
            }
            ps.scale = v;
        } else if (std::strcmp(dir, "format") == 0 || std::strcmp(dir, "filter") == 0 ||
                   std::strcmp(dir, "blend") == 0 || std::strcmp(dir, "generated") == 0) {
            // One row per two-word setting: word `a` stores a_value and word `b` stores 1 -
            // a_value. For "generated", reuse gives 1 and run gives 0; in the other rows `a` gives
            // 0. A missing word matches neither and yields the row's error.
            struct Keyword {
                const char *dir, *a, *b, *error;
                int PostFxPass::*field;
                int a_value;
            };
            static const Keyword kw[] = {
                {"format", "rgba8", "rgba16f", "format must be rgba8 or rgba16f", &PostFxPass::format, 0},
                {"filter", "linear", "nearest", "filter must be linear or nearest", &PostFxPass::filter, 0},
                {"blend", "replace", "screen", "blend must be replace or screen", &PostFxPass::blend, 0},
                {"generated", "reuse", "run", "generated must be reuse or run", &PostFxPass::generated, 1},
            };
            char word[KEYWORD_CUT + 1];
            token(&cur, end, word, KEYWORD_CUT);
            for (const Keyword& k : kw) {
                if (std::strcmp(k.dir, dir) != 0) continue;
                if (std::strcmp(word, k.a) == 0)
                    ps.*k.field = k.a_value;
                else if (std::strcmp(word, k.b) == 0)
                    ps.*k.field = 1 - k.a_value;
                else {
                    put(msg, sizeof msg, "%s", k.error);
                    failed = true;
                }
            }
        } else if (std::strcmp(dir, "uniform") == 0) {
            if (ps.uniform_count >= PFX_MAX_UNIFORMS) {
                put(msg, sizeof msg, "more than %d uniforms", PFX_MAX_UNIFORMS);
                failed = true;
                continue;
            }
            char uname[NAME_CUT + 1];
            token(&cur, end, uname, NAME_CUT);
            if (!uname[0]) {
                put(msg, sizeof msg, "uniform needs a name");
                failed = true;
                continue;
            }
            // Built in a local and appended after all its values have parsed, so a bad number
            // leaves no half-filled entry.
            PostFxUniform u{};
            std::snprintf(u.name, sizeof u.name, "%s", uname);
            for (int i = 0; i < 4 && !failed; ++i) {
                char num[NAME_CUT + 1];
                token(&cur, end, num, NAME_CUT);
                // Fewer than four values is fine: "uniform u_x 0.5 1 # note" stops at the '#' with
                // count 2. A fifth value is not read.
                if (!num[0]) break;
                if (!complete_float(num, &u.values[u.count])) {
                    put(msg, sizeof msg, "bad number '%s'", num);
                    failed = true;
                    break;
                }
                ++u.count;
            }
            if (failed) continue;
            if (u.count == 0) {
                put(msg, sizeof msg, "uniform '%s' needs 1..4 values", uname);
                failed = true;
                continue;
            }
            ps.uniforms[ps.uniform_count++] = u;
        } else {
            put(msg, sizeof msg, "unknown directive '%s'", dir);
            failed = true;
        }
    }
    if (!failed) {
        if (!header) {
            put(msg, sizeof msg, "empty preset");
            failed = true;
        } else if (chain->pass_count == 0) {
            put(msg, sizeof msg, "no passes");
            failed = true;
        } else {
            // From here on messages name a pass instead of a line.
            prefixed = false;
            for (int i = 0; i < chain->pass_count && !failed; ++i)
                if (!chain->passes[i].shader) {
                    put(msg, sizeof msg, "pass '%s' has no shader", chain->passes[i].name);
                    failed = true;
                }
            if (!failed) {
                PostFxPass& last = chain->passes[chain->pass_count - 1];
                // The last pass runs at full scale and is never marked as generated, whatever the
                // preset says; the values are overridden without an error. This has to wait until
                // the end, when it is known which pass is last.
                last.scale = 1.0f;
                last.generated = 0;
                for (int i = 0; i + 1 < chain->pass_count && !failed; ++i)
                    if (chain->passes[i].blend != 0) {
                        put(msg, sizeof msg, "pass '%s': only the last pass may blend", chain->passes[i].name);
                        failed = true;
                    }
            }
        }
    }
    if (!failed) return 1;
    // Releases shaders loaded before the error and resets the pass count. uses_mask is cleared
    // separately because pfx_chain_free leaves it alone.
    pfx_chain_free(chain);
    chain->uses_mask = 0;
    if (prefixed)
        put(error, error_size, "line %d: %s", line_no, msg);
    else
        put(error, error_size, "%s", msg);
    return 0;
}

int pfx_chain_load_file(const char* path, PostFxChain* chain, char* error, size_t error_size) {
    if (!chain) return 0;
    // Cleared before reading, so the chain is empty even when the file cannot be read. As with
    // pfx_chain_parse, free an earlier chain first.
    std::memset(chain, 0, sizeof *chain);
    char* text = pfx_read_file(path, error, error_size);
    if (!text) return 0;
    char base[PATH_CUT + 1] = "";
    // Shader paths are relative to the preset's directory: "a/b/c.pfx" gives "a/b". Without a
    // slash the base stays empty. `path` cannot be null here, as the read would have failed.
    if (const char* slash = std::strrchr(path, '/')) {
        const size_t n = std::min((size_t)(slash - path), (size_t)PATH_CUT);
        std::memcpy(base, path, n);
        base[n] = 0;
    }
    const int ok = pfx_chain_parse(text, path, pfx_file_loader, base, chain, error, error_size);
    // The chain keeps nothing from the text, since names are copied and shaders have their own
    // buffers.
    std::free(text);
    return ok;
}

// Names must match exactly. An unknown or null name empties the chain and returns 0.
int pfx_chain_builtin(const char* name, PostFxChain* chain, char* error, size_t error_size) {
    const char* text = nullptr;
    if (name && std::strcmp(name, "bloom") == 0) text = BLOOM_PFX;
    if (name && std::strcmp(name, "fxaa") == 0) text = FXAA_PFX;
    if (name && std::strcmp(name, "fxaa_hq") == 0) text = FXAA_HQ_PFX;
    if (!text) {
        if (chain) std::memset(chain, 0, sizeof *chain);
        put(error, error_size, "unknown preset '%s'", name ? name : "");
        return 0;
    }
    return pfx_chain_parse(text, name, pfx_builtin_only, nullptr, chain, error, error_size);
}

// Updates each uniform of that name in all passes and returns how many it found, so 0 means the
// name is not in the chain. Counts above 4 are cut to 4. With null `values` the count changes but
// the stored numbers stay. Parsed names hold at most 31 characters, so a longer name finds
// nothing.
int pfx_chain_set_uniform(PostFxChain* chain, const char* name, int count, const float* values) {
    if (!chain || !name) return 0;
    const int n = count < 4 ? count : 4;
    int changed = 0;
    for (int i = 0; i < chain->pass_count; ++i) {
        PostFxPass& ps = chain->passes[i];
        for (int u = 0; u < ps.uniform_count; ++u) {
            if (std::strcmp(ps.uniforms[u].name, name) != 0) continue;
            ps.uniforms[u].count = n;
            if (n >= 1 && values) std::memcpy(ps.uniforms[u].values, values, sizeof(float) * (size_t)n);
            ++changed;
        }
    }
    return changed;
}

}  // extern "C"
