/*
 * Works out a netplay room's input delay and prediction from the ping, checks port text and sends
 * message reports. Delay comes first and prediction is derived from it; values set by hand are
 * left alone. Results go out through the callback table, whose slots may be null.
 */
#include "launcher/pages/netplay_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// The position is the reason index, so key and label must stay paired.
const struct {
    const char *key, *label;
} kReasons[kNpReportReasons] = {{"harassment", "Harassment"},       {"hate_speech", "Hate speech"},
                                {"threats", "Threats"},             {"sexual_content", "Sexual content"},
                                {"spam", "Spam"},                   {"cheating_claim", "Cheating claim"},
                                {"other", "Something else"}};

// Both -1 and 7 become 0, so the table is not read out of bounds.
int reason(int index) { return index < 0 || index >= kNpReportReasons ? 0 : index; }

}  // namespace

int np_auto_delay(int ping, bool rollback) {
    if (rollback) return ping < 50 ? 4 : ping < 80 ? 5 : ping < 120 ? 7 : ping < 160 ? 8 : ping < 200 ? 9 : 10;
    if (ping <= 0) return 4;
    // Rounds ping / 33 up, caps it at 17 and adds 3: a ping of 100 gives 4 + 3 = 7, and the
    // highest delay is 20.
    return std::min((ping + 32) / 33, 17) + 3;
}

// The result stays within 6..16: a delay of 7 gives 11, 0 gives 6 and 12 or more gives 16.
int np_auto_prediction(int delay) { return std::min(16, std::max(delay, 2) + 4); }

bool np_port_text_ok(const char* text) {
    if (!text || !text[0]) return false;
    long v = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        v = v * 10 + (*c - '0');
        // Stopping here keeps v from overflowing on a long run of digits; leading zeros are
        // accepted.
        if (v > 65535) return false;
    }
    return v >= 1;
}

const char* np_report_reason_key(int index) { return kReasons[reason(index)].key; }
const char* np_report_reason_label(int index) { return kReasons[reason(index)].label; }

void np_sync_room_timing(const TessorLauncherCNetplayCallbacks* t, int ping, NpRoomTiming* r) {
    if (!t || !r) return;
    if (t->set_rollback) t->set_rollback(t->user, r->rollback ? 1 : 0);
    if (!r->delay_by_hand && t->set_input_delay) {
        r->delay = np_auto_delay(ping, r->rollback);
        t->set_input_delay(t->user, r->delay);
    }
    // Must follow the delay step, since it uses r->delay, be it automatic or set by hand. With
    // rollback and a ping of 90 the delay is 7 and the prediction 11.
    if (r->rollback && !r->prediction_by_hand) {
        r->prediction = np_auto_prediction(r->delay);
        if (t->set_input_prediction) t->set_input_prediction(t->user, r->prediction);
    }
}

int np_send_report(const TessorLauncherCNetplayCallbacks* t, const char* id, int index, const char* note, char* error,
                   size_t size) {
    // Returns -1 without writing an error text; a failed send returns 1 and fills error if there
    // is room.
    if (!t || !t->send_report || !id || !id[0]) return -1;
    const char* ids[1] = {id};
    if (t->send_report(t->user, ids, 1, np_report_reason_key(index), note ? note : "") == 0) return 0;
    if (error && size) std::snprintf(error, size, "%s", "Could not send the report. Are you still connected?");
    return 1;
}
