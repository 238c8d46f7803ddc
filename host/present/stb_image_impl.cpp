// The one definition of the image decoder (PNG and JPEG) used by the window icon and image loaders.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>
