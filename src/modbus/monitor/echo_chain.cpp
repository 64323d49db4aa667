/*
 * Finds the best reading from the last copy backwards, each step building on the finished readings
 * of the copies after it, then walks forwards along the choices to list the parts. Fewer
 * unanswered requests win first, then shorter replies.
 */
#include "modbus/monitor/echo_chain.h"

#include <algorithm>

namespace {

// The best reading of the copies from one on: its unanswered requests, how many readings are as
// good (two is enough to know), and the time its replies took in all.
struct Best {
    std::size_t unanswered = 0;
    // The empty tail has exactly one reading.
    std::size_t ways = 1;
    MonitorMicros replyTimes{0};
    bool pairHere = false;
};

bool Better(const Best &a, const Best &b) {
    return a.unanswered < b.unanswered ||
           (a.unanswered == b.unanswered && a.replyTimes < b.replyTimes);
}

} // namespace

ChainReading ReadChain(std::span<const CopyTimes> copies, MonitorMicros replyBound) {
    const std::size_t count = copies.size();
    // The extra entry stands for the empty tail, so k + 2 stays in range when the last two copies
    // pair.
    std::vector<Best> best(count + 1);
    for (std::size_t k = count; k-- > 0;) {
        Best alone = best[k + 1];
        ++alone.unanswered;
        alone.pairHere = false;
        Best chosen = alone;
        if (k + 1 < count) {
            const MonitorMicros gap = copies[k + 1].start - copies[k].end;
            if (gap <= replyBound) {
                Best paired = best[k + 2];
                paired.replyTimes += std::max(gap, MonitorMicros{0});
                paired.pairHere = true;
                // Three copies with gaps of 5000 and 2000 us, both within the bound, leave one
                // unanswered either way: the 2000 us pair is chosen, but two ways are counted.
                if (paired.unanswered == alone.unanswered) {
                    const std::size_t ways = std::min<std::size_t>(2, paired.ways + alone.ways);
                    chosen = Better(paired, alone) || paired.replyTimes == alone.replyTimes ? paired
                                                                                            : alone;
                    chosen.ways = ways;
                } else if (paired.unanswered < alone.unanswered) {
                    chosen = paired;
                }
            }
        }
        best[k] = chosen;
    }
    ChainReading reading;
    reading.inDoubt = count > 0 && best[0].ways > 1;
    for (std::size_t k = 0; k < count;) {
        if (best[k].pairHere) {
            reading.parts.push_back(CopyPart::Answered);
            reading.parts.push_back(CopyPart::Reply);
            k += 2;
        } else {
            reading.parts.push_back(CopyPart::Unanswered);
            ++k;
        }
    }
    return reading;
}
