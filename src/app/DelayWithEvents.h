#pragma once

// Waits the given milliseconds while the event loop keeps running, so received data, timers
// and the window stay alive during a command burst.
void DelayWithEvents(int ms);
