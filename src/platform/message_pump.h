#pragma once

// One pass of the application's message pump: dispatches every pending event, and when none
// is pending, sleeps until the next one arrives. Every flag a wait loop tests changes only
// inside an event handler, so blocking here pumps exactly what a busy loop would, without
// burning a core.
void PumpMessages();
