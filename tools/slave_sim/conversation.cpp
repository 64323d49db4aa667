/*
 * Builds the whole conversation in memory before anything is played. PlanConversation steps
 * through Cycle and the slave list side by side, and for each step a Planner appends the frames of
 * one exchange to its list, which is handed over at the end. The random values all come from the
 * Planner's one generator, so the plan depends on the order of the draws as much as on the seed:
 * an added, removed or moved draw changes everything after it.
 */
#include "conversation.h"

#include "sim_crc.h"

#include <array>
#include <random>

namespace sim {
namespace {

enum class Kind {
    Read03,
    Write06,
    Write10,
    Read01,
    ReadWrite17,
    Identify2B,
    Exception,
    NoReply,
    BadCrc,
    Noise,
    ZeroGap,
    ShortGap
};

// One full pass yields 24 frames: ten kinds give a request and a reply, NoReply gives one frame,
// and Noise gives three.
constexpr std::array Cycle{Kind::Read03,  Kind::Exception,   Kind::Write06,  Kind::NoReply,
                           Kind::Write10, Kind::BadCrc,      Kind::Read01,   Kind::Noise,
                           Kind::ZeroGap, Kind::ReadWrite17, Kind::ShortGap, Kind::Identify2B};

// Takes the body by value, so the caller's bytes stay without the CRC.
std::vector<std::uint8_t> Frame(std::vector<std::uint8_t> body) {
    AppendCrc(body);
    return body;
}

// High byte first, as MODBUS sends its words: 200 becomes 00 C8.
void Word(std::vector<std::uint8_t> &frame, unsigned word) {
    frame.push_back(static_cast<std::uint8_t>(word >> 8));
    frame.push_back(static_cast<std::uint8_t>(word & 0xFF));
}

class Planner {
public:
    explicit Planner(std::uint64_t seed) : random_(seed) {}

    // Appends one exchange. The gaps, register and count are drawn before the switch, even for
    // kinds that ignore them.
    void Transaction(std::uint8_t slave, Kind kind) {
        // ZeroGap and ShortGap draw nothing here. 1.5 characters is less than the 3.5 that
        // separate RTU frames, while 8 and above is clearly a new frame.
        const double requestGap = kind == Kind::ZeroGap    ? 0.0
                                  : kind == Kind::ShortGap ? 1.5
                                                           : Uniform(8, 40);
        const double replyGap = Uniform(4, 20);
        const unsigned reg = Pick(0, 200);
        const unsigned count = Pick(1, 4);
        switch (kind) {
        case Kind::Write06: {
            std::vector<std::uint8_t> request{slave, 0x06};
            Word(request, reg);
            Word(request, Pick(0, 65535));
            const auto frame = Frame(request);
            // A 06h reply echoes its request, so the same frame is added twice.
            Add(frame, requestGap, "request", "ok");
            Add(frame, replyGap, "reply", "ok");
            return;
        }
        case Kind::Write10: {
            std::vector<std::uint8_t> request{slave, 0x10};
            Word(request, reg);
            Word(request, count);
            // The byte count must match the words that follow: a count of 3 gives 6 bytes. The
            // reply repeats only register and count.
            request.push_back(static_cast<std::uint8_t>(2 * count));
            for (unsigned i = 0; i < count; ++i)
                Word(request, Pick(0, 65535));
            std::vector<std::uint8_t> reply{slave, 0x10};
            Word(reply, reg);
            Word(reply, count);
            Add(Frame(request), requestGap, "request", "ok");
            Add(Frame(reply), replyGap, "reply", "ok");
            return;
        }
        case Kind::Read01: {
            // Coils are packed eight to a byte, rounded up: 10 coils need (10 + 7) / 8 = 2 bytes,
            // and the limit of 40 needs 5.
            const unsigned coils = Pick(1, 40);
            std::vector<std::uint8_t> request{slave, 0x01};
            Word(request, reg);
            Word(request, coils);
            std::vector<std::uint8_t> reply{slave, 0x01,
                                            static_cast<std::uint8_t>((coils + 7) / 8)};
            for (unsigned i = 0; i < (coils + 7) / 8; ++i)
                reply.push_back(static_cast<std::uint8_t>(Pick(0, 255)));
            Add(Frame(request), requestGap, "request", "ok");
            Add(Frame(reply), replyGap, "reply", "ok");
            return;
        }
        case Kind::ReadWrite17: {
            std::vector<std::uint8_t> request{slave, 0x17};
            Word(request, reg);
            Word(request, count);
            // The write part starts 100 registers above the read part, which spans 4 at most, so
            // the two never overlap. It writes one register, hence the fixed byte count of 2.
            Word(request, reg + 100);
            Word(request, 1);
            request.push_back(2);
            Word(request, Pick(0, 65535));
            std::vector<std::uint8_t> reply{slave, 0x17, static_cast<std::uint8_t>(2 * count)};
            for (unsigned i = 0; i < count; ++i)
                Word(reply, Pick(0, 65535));
            Add(Frame(request), requestGap, "request", "ok");
            Add(Frame(reply), replyGap, "reply", "ok");
            return;
        }
        case Kind::Identify2B: {
            const std::vector<std::uint8_t> request{slave, 0x2B, 0x0E, 0x01, 0x00};
            // Two objects, each as number, length and text. The object count and the lengths 3 and
            // 2 are written by hand and must be kept in step with the text.
            std::vector<std::uint8_t> reply{slave, 0x2B, 0x0E, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00,
                                            0x03,  'A',  'C',  'M',  0x01, 0x02, 'S',  '7'};
            Add(Frame(request), requestGap, "request", "ok");
            Add(Frame(reply), replyGap, "reply", "ok");
            return;
        }
        case Kind::Noise: {
            std::vector<std::uint8_t> noise;
            const unsigned length = Pick(1, 6);
            // Bytes no slave address can be, so the noise stays apart from the frames.
            for (unsigned i = 0; i < length; ++i)
                noise.push_back(static_cast<std::uint8_t>(Pick(0xF8, 0xFF)));
            // Noise goes in without a CRC. The nested call then adds an ordinary read, with its
            // own draws and an "ok" label, so the noise always has a good exchange behind it.
            Add(noise, Uniform(8, 20), "noise", "noise");
            Transaction(slave, Kind::Read03);
            return;
        }
        default:
            break;
        }
        // Reads of holding registers, and the faults on them.
        std::vector<std::uint8_t> request{slave, 0x03};
        Word(request, reg);
        Word(request, count);
        // The label marks the whole exchange, not the damaged frame: with "bad-crc" the request
        // carries it too, though only the reply is garbled.
        const std::string fault = kind == Kind::Exception  ? "exception"
                                  : kind == Kind::NoReply  ? "no-reply"
                                  : kind == Kind::BadCrc   ? "bad-crc"
                                  : kind == Kind::ZeroGap  ? "zero-gap"
                                  : kind == Kind::ShortGap ? "short-gap"
                                                           : "ok";
        Add(Frame(request), requestGap, "request", fault);
        if (kind == Kind::NoReply)
            return;
        if (kind == Kind::Exception) {
            // An exception reply sets the top bit of the function code, 03h to 83h, and carries a
            // single code byte.
            Add(Frame({slave, 0x83, 0x02}), replyGap, "reply", fault);
            return;
        }
        std::vector<std::uint8_t> reply{slave, 0x03, static_cast<std::uint8_t>(2 * count)};
        for (unsigned i = 0; i < count; ++i)
            Word(reply, Pick(0, 65535));
        auto frame = Frame(reply);
        // Inverted after the CRC was appended, so the last byte is certain to differ from the
        // right one.
        if (kind == Kind::BadCrc)
            frame.back() ^= 0xFF;
        // A zero-gap frame follows straight on: the reply too comes without a gap.
        Add(frame, kind == Kind::ZeroGap ? 0.0 : replyGap, "reply", fault);
    }

    // Moves the list out, so this is the last call on a Planner.
    std::vector<PlayedFrame> Take() { return std::move(frames_); }

private:
    // The first frame gets no silence, since nothing precedes it; its gap has still been drawn.
    void Add(std::vector<std::uint8_t> bytes, double gap, std::string role, std::string fault) {
        frames_.push_back(
            {std::move(bytes), frames_.empty() ? 0.0 : gap, std::move(role), std::move(fault)});
    }
    // Both ends are included. The distribution is made anew for each call, so only the generator
    // carries state.
    unsigned Pick(unsigned low, unsigned high) {
        return std::uniform_int_distribution<unsigned>(low, high)(random_);
    }
    double Uniform(double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random_);
    }

    std::mt19937_64 random_;
    std::vector<PlayedFrame> frames_;
};

} // namespace

// plan.slaves must not be empty, as its size is a divisor. Zero transactions give an empty plan.
std::vector<PlayedFrame> PlanConversation(const ConversationPlan &plan) {
    Planner planner(plan.seed);
    for (int i = 0; i < plan.transactions; ++i) {
        // Both indexes wrap separately: with the default three slaves, i = 13 takes slave 2 and
        // the kind Exception. As 12 is a multiple of 3, each of those slaves meets the same four
        // kinds in every pass.
        const std::uint8_t slave = plan.slaves[static_cast<std::size_t>(i) % plan.slaves.size()];
        planner.Transaction(slave, Cycle[static_cast<std::size_t>(i) % Cycle.size()]);
    }
    return planner.Take();
}

} // namespace sim
