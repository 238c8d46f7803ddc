// The netplay pages' rules that do not depend on drawing: the room's automatic match timing, the
// port fields and the report reasons. They talk to the lobby service only through the host's table.
#pragma once
#include <cstddef>

#include "launcher/model/launcher_interface.h"

// Input delay in frames for a ping: stepped by ping with rollback, else one frame per 33 ms.
int np_auto_delay(int ping_ms, bool rollback);
// Rollback prediction frames for a delay.
int np_auto_prediction(int delay);
// A port field's text: all digits, 1..65535.
bool np_port_text_ok(const char* text);
// The report reason's key; an index out of the table counts as the first reason.
const char* np_report_reason_key(int index);
const char* np_report_reason_label(int index);
enum { kNpReportReasons = 7 };

struct NpRoomTiming {
    bool rollback;
    int delay, prediction;
    bool delay_by_hand, prediction_by_hand;
};
// Sends the room's timing to the table, working out what the player did not set by hand.
void np_sync_room_timing(const TessorLauncherCNetplayCallbacks* table, int ping_ms, NpRoomTiming* timing);
// Sends a report of one message; 0 sent, else the dialog's error text is written.
int np_send_report(const TessorLauncherCNetplayCallbacks* table, const char* message_id, int reason_index,
                   const char* note, char* error, size_t error_size);
