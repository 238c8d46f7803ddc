// Post-processing presets: the "pfx 1" text format (a chain of up to 16 full-screen passes), its
// parser, the built-in presets and shaders. No OpenGL here; tools and plugins may use it directly.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

enum { PFX_MAX_PASSES = 16, PFX_MAX_INPUTS = 4, PFX_MAX_UNIFORMS = 8, PFX_NAME = 32 };
enum { PFX_SRC_SOURCE = -1, PFX_SRC_MASK = -2, PFX_SRC_SOURCE_DOWN = -3 };
enum { PFX_FILE_LIMIT = 1048576 };

struct PostFxInput {
    char sampler[PFX_NAME];
    int32_t source;  // PFX_SRC_* or the index of an earlier pass
};

struct PostFxUniform {
    char name[PFX_NAME];
    int32_t count;
    float values[4];
};

struct PostFxPass {
    char name[PFX_NAME];
    char* shader;  // heap source owned by the chain
    float scale;
    int32_t format;     // 0 rgba8, 1 rgba16f
    int32_t filter;     // 0 linear, 1 nearest
    int32_t generated;  // 0 run, 1 reuse
    int32_t blend;      // 0 replace, 1 screen
    int32_t input_count, uniform_count;
    PostFxInput inputs[PFX_MAX_INPUTS];
    PostFxUniform uniforms[PFX_MAX_UNIFORMS];
};

struct PostFxChain {
    char name[PFX_NAME];
    int32_t pass_count;
    int32_t uses_mask;
    PostFxPass passes[PFX_MAX_PASSES];
};

// A shader loader: the source for a `shader` argument as a malloc'd string, or null with a message.
typedef char* (*PfxLoader)(const char* argument, void* context, char* message, size_t message_size);

int pfx_chain_parse(const char* text, const char* name, PfxLoader loader, void* loader_context, PostFxChain* chain,
                    char* error, size_t error_size);
int pfx_chain_load_file(const char* path, PostFxChain* chain, char* error, size_t error_size);
int pfx_chain_builtin(const char* name, PostFxChain* chain, char* error, size_t error_size);
const char* pfx_builtin_shader(const char* name);
int pfx_chain_set_uniform(PostFxChain* chain, const char* name, int count, const float* values);
void pfx_chain_free(PostFxChain* chain);
// A whole file with a terminating NUL (malloc'd), or null with a message.
char* pfx_read_file(const char* path, char* error, size_t error_size);

}  // extern "C"
