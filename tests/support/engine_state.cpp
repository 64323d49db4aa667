/*
 * Calls the modules' own reset functions in turn, then gives the traffic store its default
 * capacity, so that no setting carries over between cases.
 */
#include "engine_state.h"

#include "attempt_recorder.h"
#include "comm_settings.h"
#include "port_control.h"
#include "receive_buffer.h"
#include "reply_checks.h"
#include "tick_waits.h"
#include "traffic_store.h"

void ResetEngineState() {
    ResetTickState();
    ClearReceiveBuffer();
    ResetReplyChecks();
    ResetCommSettings();
    ResetPortControl();
    ResetRecorder();
    TrafficRecords().SetCapacity(TrafficStore::DefaultCapacity);
}
