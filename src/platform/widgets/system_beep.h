#pragma once

// The system's default beep (MessageBeep with MB_OK).
void SystemBeep();
