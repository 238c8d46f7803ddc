// The "pfx 1" preset parser: its error table, the built-in presets, file presets with relative shader
// paths, and bad input (random bytes, oversized files) leaving an empty chain.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "render_gl/post/preset.h"

namespace {

// A loader that hands out a fixed body for any argument, so error cases are about the preset alone.
char* body_loader(const char* argument, void*, char* message, size_t size) {
    // This is the one argument refused. The text written to message comes back behind the parser's
    // "line N: " prefix, as the missing.glsl row of ErrorTable shows.
    if (std::strcmp(argument, "missing.glsl") == 0) {
        std::snprintf(message, size, "cannot open '%s'", argument);
        return nullptr;
    }
    // strdup allocates a new copy on each call, so the result is released with free() and never
    // points at the literal.
    return strdup("void main() { o = vec4(1.0); }\n");
}

// An empty string means the parse succeeded; the chain is then filled, and the caller has to
// release it with pfx_chain_free.
std::string parse_error(const std::string& text, PostFxChain* chain) {
    char err[256] = "";
    if (pfx_chain_parse(text.c_str(), "t", body_loader, nullptr, chain, err, sizeof err)) return "";
    return err;
}

std::string pass_lines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "pass p" + std::to_string(i) + "\nshader x\n";
    return s;
}

// mkdtemp replaces the X's in place, so the template has to be a writable array. The std::string
// return copies the path before that array goes out of scope.
std::string temp_dir() {
    char tmpl[] = "/tmp/pfx_test_XXXXXX";
    return mkdtemp(tmpl);
}

// Returns void because ASSERT_NE needs it. A failed assertion leaves only this helper, and the
// calling test carries on.
void write_file(const std::string& path, const std::string& body) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(body.data(), 1, body.size(), f);
    std::fclose(f);
}

}  // namespace

TEST(PfxPreset, ErrorTable) {
    struct Case {
        std::string text, error;
    };
    const Case cases[] = {
        {"", "line 0: empty preset"},
        {"# only\n\n  # comments\n", "line 3: empty preset"},
        {"pfx 2\n", "line 1: expected 'pfx 1' first"},
        {"\npass a\n", "line 2: expected 'pfx 1' first"},
        {"pfx\n", "line 1: expected 'pfx 1' first"},
        {"pfx 1\n# nothing\n", "line 2: no passes"},
        {"pfx 1\nshader x\n", "line 2: 'shader' outside a pass"},
        {"pfx 1\npass\n", "line 2: pass needs a name"},
        {"pfx 1\npass a\nshader x\npass a\n", "line 4: duplicate pass 'a'"},
        {"pfx 1\npass a\nshader\n", "line 3: shader needs an argument"},
        {"pfx 1\npass a\nshader missing.glsl\n", "line 3: cannot open 'missing.glsl'"},
        {"pfx 1\npass a\nscale 4.01\n", "line 3: scale must be in (0, 4]"},
        {"pfx 1\npass a\nscale 0\n", "line 3: scale must be in (0, 4]"},
        {"pfx 1\npass a\nscale\n", "line 3: scale must be in (0, 4]"},
        {"pfx 1\npass a\nscale nan\n", "line 3: scale must be in (0, 4]"},
        {"pfx 1\npass a\ninput u_tex previous\n", "line 3: the first pass has no previous"},
        {"pfx 1\npass a\ninput u_tex a\n", "line 3: unknown input 'a' (source, mask, previous or an earlier pass)"},
        {"pfx 1\npass a\nshader x\npass b\ninput u c\npass c\n",
         "line 5: unknown input 'c' (source, mask, previous or an earlier pass)"},
        {"pfx 1\npass a\ninput u_tex\n", "line 3: input <sampler> <source>"},
        {"pfx 1\npass a\ninput a source\ninput b source\ninput c source\ninput d source\ninput e source\n",
         "line 7: more than 4 inputs"},
        {"pfx 1\npass a\nformat rgb8\n", "line 3: format must be rgba8 or rgba16f"},
        {"pfx 1\npass a\nfilter Linear\n", "line 3: filter must be linear or nearest"},
        {"pfx 1\npass a\nblend add\n", "line 3: blend must be replace or screen"},
        {"pfx 1\npass a\ngenerated maybe\n", "line 3: generated must be reuse or run"},
        {"pfx 1\npass a\nuniform\n", "line 3: uniform needs a name"},
        {"pfx 1\npass a\nuniform u_x\n", "line 3: uniform 'u_x' needs 1..4 values"},
        {"pfx 1\npass a\nuniform u_x 1.5x\n", "line 3: bad number '1.5x'"},
        {"pfx 1\npass a\n" + std::string("uniform u0 1\nuniform u1 1\nuniform u2 1\nuniform u3 1\nuniform u4 1\n"
                                         "uniform u5 1\nuniform u6 1\nuniform u7 1\nuniform u8 1\n"),
         "line 11: more than 8 uniforms"},
        {"pfx 1\npass a\nwobble 3\n", "line 3: unknown directive 'wobble'"},
        {"pfx 1\npass a\npfx 1\n", "line 3: unknown directive 'pfx'"},
        {"pfx 1\npass a\nshader x\npass b\n", "pass 'b' has no shader"},
        {"pfx 1\npass a\nshader x\nblend screen\npass b\nshader x\n", "pass 'a': only the last pass may blend"},
        {"pfx 1\n" + pass_lines(17), "line 34: more than 16 passes"},
    };
    for (const Case& c : cases) {
        PostFxChain chain;
        EXPECT_EQ(parse_error(c.text, &chain), c.error) << c.text;
        // Holds also for rows that fail late: the 17-pass text has 16 good passes before its
        // error. This loop therefore frees nothing.
        EXPECT_EQ(chain.pass_count, 0) << c.text;
    }
}

TEST(PfxPreset, AcceptedFormsAndTheLastPassRules) {
    PostFxChain chain;
    const std::string text =
        "  pfx 1   # header\n"
        "pass a\tshader x\n"  // the tokens past a directive's own are ignored
        "shader x\nscale 4\nformat rgba16f\nfilter nearest\ngenerated reuse\ninput u_m mask\n"
        "uniform u_v 1 2 3 4 5\n"
        "pass b\nshader x\ninput u_p previous\ninput u_a a\ninput u_d source_down\nscale 2.5abc\n"
        "generated reuse\nblend screen\nuniform u_k 0.5 #c\n";
    EXPECT_EQ(parse_error(text, &chain), "");
    ASSERT_EQ(chain.pass_count, 2);
    // Set by pass a's "input u_m mask"; pass b does not read the mask.
    EXPECT_EQ(chain.uses_mask, 1);
    const PostFxPass& a = chain.passes[0];
    // 4 is the inclusive upper bound; ErrorTable has 4.01 refused.
    EXPECT_FLOAT_EQ(a.scale, 4.0f);
    EXPECT_EQ(a.format, 1);
    EXPECT_EQ(a.filter, 1);
    EXPECT_EQ(a.generated, 1);
    ASSERT_EQ(a.uniform_count, 1);
    // Five values were given; the fifth is dropped without an error.
    EXPECT_EQ(a.uniforms[0].count, 4);
    EXPECT_FLOAT_EQ(a.uniforms[0].values[3], 4.0f);
    const PostFxPass& b = chain.passes[1];
    // A source that names a pass is stored as that pass's index. For pass b (index 1), "previous"
    // and "a" both resolve to 0.
    EXPECT_EQ(b.inputs[0].source, 0);
    EXPECT_EQ(b.inputs[1].source, 0);
    EXPECT_EQ(b.inputs[2].source, PFX_SRC_SOURCE_DOWN);
    // "scale 2.5abc" parses despite its tail, unlike a uniform's "1.5x", which is a bad number.
    // The value is then replaced because b is last.
    EXPECT_FLOAT_EQ(b.scale, 1.0f) << "the last pass always draws at the output size";
    EXPECT_EQ(b.generated, 0) << "the last pass always runs";
    EXPECT_EQ(b.blend, 1);
    // The comment is cut off before values are counted, so "#c" is not taken for a bad number.
    EXPECT_EQ(b.uniforms[0].count, 1);

    const float v[2] = {7.0f, 8.0f};
    // The uniform is found by name alone, here in the second pass, and its count follows the call:
    // 1 becomes 2. An unknown name returns 0.
    EXPECT_EQ(pfx_chain_set_uniform(&chain, "u_k", 2, v), 1);
    EXPECT_EQ(chain.passes[1].uniforms[0].count, 2);
    EXPECT_FLOAT_EQ(chain.passes[1].uniforms[0].values[1], 8.0f);
    EXPECT_EQ(pfx_chain_set_uniform(&chain, "u_none", 1, v), 0);
    pfx_chain_free(&chain);
    // Freeing also resets the count, and the same chain is parsed into again below.
    EXPECT_EQ(chain.pass_count, 0);

    // Exactly the limit; ErrorTable covers 17.
    EXPECT_EQ(parse_error("pfx 1\n" + pass_lines(16), &chain), "");
    EXPECT_EQ(chain.pass_count, 16);
    pfx_chain_free(&chain);
}

TEST(PfxPreset, BuiltInPresetsAndShaders) {
    PostFxChain chain;
    char err[256] = "";
    ASSERT_EQ(pfx_chain_builtin("bloom", &chain, err, sizeof err), 1) << err;
    ASSERT_EQ(chain.pass_count, 8);
    EXPECT_EQ(chain.uses_mask, 1);
    EXPECT_STREQ(chain.passes[0].name, "bright");
    EXPECT_EQ(chain.passes[0].inputs[0].source, PFX_SRC_SOURCE_DOWN);
    EXPECT_FLOAT_EQ(chain.passes[0].scale, 0.25f);
    EXPECT_EQ(chain.passes[0].generated, 1);
    EXPECT_FLOAT_EQ(chain.passes[5].uniforms[0].values[0], 3.0f);  // h3: u_dir 3 0
    EXPECT_STREQ(chain.passes[7].name, "composite");
    EXPECT_EQ(chain.passes[7].blend, 1);
    EXPECT_EQ(chain.passes[7].format, 0);
    // Compares the text, not the pointers, so the chain may hold its own copy.
    EXPECT_STREQ(chain.passes[7].shader, pfx_builtin_shader("bloom_composite"));
    pfx_chain_free(&chain);

    for (const char* name : {"fxaa", "fxaa_hq"}) {
        ASSERT_EQ(pfx_chain_builtin(name, &chain, err, sizeof err), 1) << err;
        EXPECT_EQ(chain.pass_count, 1);
        // The two presets are told apart here by the first uniform: 0 for fxaa, 1 for fxaa_hq.
        EXPECT_FLOAT_EQ(chain.passes[0].uniforms[0].values[0], std::strcmp(name, "fxaa") == 0 ? 0.0f : 1.0f);
        pfx_chain_free(&chain);
    }
    EXPECT_EQ(pfx_chain_builtin("sepia", &chain, err, sizeof err), 0);
    EXPECT_STREQ(err, "unknown preset 'sepia'");
    EXPECT_EQ(pfx_builtin_shader("nope"), nullptr);

    // The built-in loader takes only built-in shaders.
    EXPECT_EQ(pfx_chain_parse("pfx 1\npass a\nshader a.glsl\n", "x", nullptr, nullptr, &chain, err, sizeof err), 0);
    EXPECT_STREQ(err, "line 3: built-in presets take built-in shaders only: 'a.glsl'");
    // With a null loader the "builtin:" prefix is required, and the error quotes only the name
    // after it.
    EXPECT_EQ(pfx_chain_parse("pfx 1\npass a\nshader builtin:sobel\n", "x", nullptr, nullptr, &chain, err, sizeof err), 0);
    EXPECT_STREQ(err, "line 3: unknown built-in shader 'sobel'");
}

TEST(PfxPreset, FilePresetsResolveShadersBesideThemAndRefuseLargeFiles) {
    const std::string dir = temp_dir();
    write_file(dir + "/inv.glsl", "void main() { o = vec4(1.0) - texture(u_tex, v_uv); }\n");
    // inv.glsl is given without a directory and the test never changes its working directory, so
    // it can only be found through the preset's own path.
    write_file(dir + "/p.pfx", "pfx 1\npass inv\nshader inv.glsl\ninput u_tex source\npass f\nshader builtin:fxaa\n"
                               "input u_tex previous\n");
    PostFxChain chain;
    char err[256] = "";
    ASSERT_EQ(pfx_chain_load_file((dir + "/p.pfx").c_str(), &chain, err, sizeof err), 1) << err;
    EXPECT_NE(std::strstr(chain.passes[0].shader, "vec4(1.0) - texture"), nullptr);
    // The "builtin:" prefix works in file presets too, next to shaders read from disk.
    EXPECT_STREQ(chain.passes[1].shader, pfx_builtin_shader("fxaa"));
    pfx_chain_free(&chain);

    EXPECT_EQ(pfx_chain_load_file((dir + "/none.pfx").c_str(), &chain, err, sizeof err), 0);
    EXPECT_EQ(std::string(err), "cannot open '" + dir + "/none.pfx'");

    // Exactly the limit is read; one byte more is refused.
    std::string body = "pfx 1\npass a\nshader builtin:fxaa\n";
    // Padding with newlines adds only blank lines, so the preset stays valid and size alone
    // decides the outcome.
    body.resize(PFX_FILE_LIMIT, '\n');
    write_file(dir + "/limit.pfx", body);
    EXPECT_EQ(pfx_chain_load_file((dir + "/limit.pfx").c_str(), &chain, err, sizeof err), 1) << err;
    pfx_chain_free(&chain);
    body.push_back('\n');
    write_file(dir + "/big.pfx", body);
    EXPECT_EQ(pfx_chain_load_file((dir + "/big.pfx").c_str(), &chain, err, sizeof err), 0);
    EXPECT_EQ(std::string(err), "'" + dir + "/big.pfx' too large");
    EXPECT_EQ(chain.pass_count, 0);
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST(PfxPreset, RandomAndHugeTextsGiveAnErrorAndAnEmptyChain) {
    // The fixed seed gives the same 300 texts on each run, so a failure can be repeated.
    std::mt19937 rng(59);
    const char alphabet[] = "pfx 1\npass shader input scale uniform previous source mask builtin:fxaa # \t\r0.5";
    for (int round = 0; round < 300; ++round) {
        // Odd rounds start with a valid header to get past the first check; the even ones have to
        // form it by chance.
        std::string text = round % 2 ? "pfx 1\n" : "";
        const int n = (int)(rng() % 400);
        // The - 1 leaves out the terminating NUL, which would cut the text short when it is passed
        // as a C string.
        for (int i = 0; i < n; ++i) text.push_back(alphabet[rng() % (sizeof alphabet - 1)]);
        PostFxChain chain;
        // Smaller than some messages: the "unknown input 'a'" one in ErrorTable is 69 characters
        // long, so the parser must respect the given size.
        char err[64];
        // The null loader accepts only built-in shaders, so random text cannot name a file to
        // open.
        if (pfx_chain_parse(text.c_str(), "r", nullptr, nullptr, &chain, err, sizeof err))
            pfx_chain_free(&chain);  // the odd valid one
        else
            EXPECT_EQ(chain.pass_count, 0);
    }
    std::string huge(2u << 20, 'a');  // 2 MiB of one token on one line
    PostFxChain chain;
    char err[64];
    EXPECT_EQ(pfx_chain_parse(huge.c_str(), "h", nullptr, nullptr, &chain, err, sizeof err), 0);
    // The message does not echo the token, so its length does not matter here.
    EXPECT_STREQ(err, "line 1: expected 'pfx 1' first");
    EXPECT_EQ(chain.pass_count, 0);
}
