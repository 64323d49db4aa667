#pragma once
// Reply-time accuracy on a paced line: the reply times the traffic recorder measures against
// the simulated slave's own account of each reply, read from its log.
//
// The slave paces its pty at the baud rate: a request counts as in once its bytes would have
// passed the wire after they were read, and each reply byte is written once its character
// time has passed. Its log gives, per reply, the request's end and the moment the reply's first
// byte was written (both CLOCK_MONOTONIC). The slave's reply time is the second minus the
// first; the recorder's is the first reply byte's arrival minus the request's hand-over to the
// driver (a pty has no wire: the tester counts from the hand-over), less the request's wire
// time at the port's line settings, which the paced slave spends taking the request in (both
// on std::chrono::steady_clock, which is CLOCK_MONOTONIC on Linux). The two are paired in order.

#include <QString>
#include <vector>

struct ReplyTimeErrors {
    int transactions = 0;
    int paired = 0;
    std::vector<double> errors; // recorder minus slave, ms, one per reply
    QString lowLatency;         // what came of asking for low-latency reads, where asked
};

// count reads from slave 1 at the baud rate over a new slave, with low-latency reads asked for
// or not; false when it could not start or the log and the records could not be paired.
bool MeasureReplyTimes(const char *slaveProgram, int baud, int count, ReplyTimeErrors &result,
                       bool lowLatency = false);
