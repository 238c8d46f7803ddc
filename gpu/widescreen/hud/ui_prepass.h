// The automatic UI pre-pass of squash mode: the front-most layer of an ordering table, read before the
// DMA walk, grouped into UI items with anchors; the walk's node checks and the GP0 path's lookup.
#pragma once

#include <cstdint>

extern "C" {

enum {
    WS_UI_PREPASS_NODES_MAX = 8192,
    WS_UI_PREPASS_ITEMS_MAX = 2048,
    WS_UI_PREPASS_WALK_LIMIT = 262145,  // a longer walk is a list that loops: nothing is kept
};

// One element for grouping: family (1 polygon, 2 rectangle), bounds, and the results.
struct WsUiGroupItem {
    int family, x, width, y, height;
    int32_t anchor, group;
};
// Groups neighbouring items and anchors each group: 0, W/2 or W by the thirds rule (in place: the
// middle of the group); dense: every item alone at W/2.
void ws_ui_group_assign(WsUiGroupItem* items, int count, int W, int dense, int in_place);
// The sorted order of the recorded nodes: by key, then by index.
int ws_ui_prepass_order_cmp(int a, int b);

struct WsUiDropped {
    uint8_t command;
    uint16_t rank;
    int32_t x, w, y, h;
};
struct WsUiPrepassStats {
    uint32_t opcode, not_axis, degenerate, too_big, cap, rank, stale;
    uint32_t stale_why[5];
    uint32_t stale_addr;
    uint32_t backing_panels, enclosed_parts;
    uint32_t rank_dropped_n;
    WsUiDropped rank_dropped[8];
};
struct WsUiItemView {
    int32_t x, w, y, h, anchor, y_anchor, root;
    uint32_t source_key;
    uint8_t command, shared;
};

// The anchor of the item drawn by the command at source_key with these words; 1 when there is one.
int ws_ui_prepass_anchor(uint32_t source_key, const uint32_t* words, uint32_t count, int32_t* anchor_out);
// 1 when that command's item is shared by the two halves of a vertical split (drawn in each).
int ws_ui_prepass_shared(uint32_t source_key, const uint32_t* words, uint32_t count);
int ws_ui_prepass_item_count(void);
int ws_ui_prepass_item(int index, WsUiItemView* out);
// Nodes read by the last pre-pass's walk (the limit plus one for a list that loops).
uint32_t ws_ui_prepass_walk_length(void);
int ws_ui_prepass_rank(void);
int ws_ui_prepass_dense(void);
void ws_ui_prepass_stats(WsUiPrepassStats* out);
int psx_ws_ui_groups_json(char* buffer, int size);
extern uint32_t ws_auto_ui_transform_count;

}  // extern "C"
