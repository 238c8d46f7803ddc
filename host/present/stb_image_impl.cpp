// The one definition of the image decoder used by the window icon and image loaders: PNG and JPEG,
// and TGA for the launcher's pictures.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_TGA
#include <stb/stb_image.h>
