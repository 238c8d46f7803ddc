// The console's own walk of a triangle at 1x, as a table for the fragment stage. A shaded or affine
// textured triangle is drawn once, over a cover polygon that holds every pixel the console fills; each
// fragment looks its line up in the table (the row's first pixel, its length, the values the console
// interpolates along the edges to the row's ends) and computes its own values from them with the
// software rasterizer's float operations, so that they come out as the console's.
#pragma once

#include <cstdint>

namespace glr {

struct ConsoleVertex {
    int x, y;
    float a[5];  // attributes interpolated along the edges
};

// The two tables, one per batch; each is uploaded and bound when its batch is drawn.
enum { ROWS_FLAT = 0, ROWS_TEX = 1 };
// Texels (four floats) the tables hold: the least texture buffer every OpenGL 3.3 driver offers.
enum { ROW_TABLE_TEXELS = 65536, ROW_COVER_MAX = 10, ROW_UNIT = 3 };

// Texels a row takes: shaded (integer colours on the edges) or textured (u, v, r, g, b).
inline int row_stride(bool shaded) { return shaded ? 2 : 3; }

// The polygon (a convex fan) a row-table triangle is drawn over, in VRAM coordinates.
struct RowCover {
    float x[ROW_COVER_MAX], y[ROW_COVER_MAX];
    int n;  // 0: the console fills nothing
};

// The cover polygon of the console's pixels of triangle `v` on lines y0..y1 and columns x0..x1 (the
// triangle's expanded by more than the distance from any filled pixel's sample point to the triangle).
RowCover row_cover(const ConsoleVertex* v, int y0, int y1, int x0, int x1);

// Writes the rows y0..y1 of triangle `v` (shaded: three integer colours, else u, v, r, g, b) into
// `out`, row_stride(shaded) texels a row; rows the console leaves empty get length 0.
void row_values(const ConsoleVertex* v, bool shaded, int y0, int y1, float* out);

// Adds a triangle's rows to table `batch`: its vertices carry the returned origin (the texel of line 0,
// which may lie before the table's start) and are drawn over `cover`. False when the table is full:
// draw the batch, then add again. An empty cover adds nothing.
bool row_table_add(int batch, const ConsoleVertex* v, bool shaded, int y0, int y1, int x0, int x1, int* origin,
                   RowCover* cover);
// Uploads table `batch` and binds it to texture unit ROW_UNIT (then leaves unit 0 active).
void row_table_bind(int batch);
void row_table_reset(int batch);
// Table `batch` is read by program `prog` from now on (the textured program has two builds).
void row_table_use_program(int batch, unsigned int prog);
// GL objects of the tables: made with the context, forgotten when it goes.
void row_tables_create(void);
void row_tables_forget(void);

}  // namespace glr
