#pragma once
// Puts every module of the link and the engine back to its program-start state, as each test
// case starts from: the tick waits, the reception buffer, the retry count, the settings record
// with EchoSuppression, and the port counted offline.
void ResetEngineState();
