// The stored texts of the built-in presets.
#pragma once

extern const char* const FXAA_PFX;
extern const char* const FXAA_HQ_PFX;
extern const char* const BLOOM_PFX;
