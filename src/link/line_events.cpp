/*
 * Holds one program-wide listener pointer, not owned; null means nobody listens.
 */
#include "line_events.h"

namespace {
LineEvents *listener = nullptr;
}

void SetLineEvents(LineEvents *events) {
    listener = events;
}

LineEvents *CurrentLineEvents() {
    return listener;
}
