/*
 * Turns the command line, and single lines of fault words, into SimOptions and Faults. A Cursor
 * walks the words, hands out values and keeps the first error, which also stops the loops.
 * ParseOptions checks each name against SwitchNames, then offers it to the fault table, the
 * player's list and the four group parsers in turn; conflicts between switches are judged after
 * the loop. ParseFaultLine uses the same fault table, so a fault is spelled and checked alike in
 * both places.
 */
#include "sim_options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

namespace sim {
namespace {

// Decimal, or hexadecimal with 0x in front; the whole text must be the number.
std::optional<std::uint64_t> ParseUnsigned(const std::string &text, std::uint64_t max) {
    // A bare "0x" does not count as hexadecimal; its x then fails the decimal digit test.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // Signs and spaces are refused here because strtoull would accept them and turn "-1" into a
    // huge number.
    if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
                              std::string::npos)
        return std::nullopt;
    const std::uint64_t value = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    // Sixteen digits fit in 64 bits in either base. Longer texts are refused, leading zeros
    // included, so a value strtoull clamped on overflow does not get through.
    if (value > max || digits.size() > 16)
        return std::nullopt;
    return value;
}

// Walks the arguments; a switch that needs a value takes the next one.
class Cursor {
public:
    // Keeps a reference to the arguments, so the vector must outlive the cursor.
    explicit Cursor(const std::vector<std::string> &args) : args_(args) {}
    bool AtEnd() const { return index_ >= args_.size(); }
    // Does not check for the end; ask AtEnd first.
    std::string Take() { return args_[index_++]; }
    // Takes whatever comes next as the value, even a text that begins with "--".
    std::optional<std::string> Value(const std::string &name) {
        if (AtEnd()) {
            Fail("missing value after " + name);
            return std::nullopt;
        }
        return Take();
    }
    // Empty when the value is missing or bad, with the error already recorded, so callers need
    // only skip the assignment.
    std::optional<std::uint64_t> Number(const std::string &name, std::uint64_t max) {
        const auto text = Value(name);
        if (!text)
            return std::nullopt;
        const auto value = ParseUnsigned(*text, max);
        if (!value)
            Fail("bad value '" + *text + "' for " + name);
        return value;
    }
    void Fail(const std::string &error) {
        // The first error wins. When --parity ends the line, "missing value after --parity" stays,
        // although the caller then reports its general message as well.
        if (error_.empty())
            error_ = error;
    }
    const std::string &Error() const { return error_; }

private:
    const std::vector<std::string> &args_;
    std::size_t index_ = 0;
    std::string error_;
};

using FaultSwitch = std::function<void(Cursor &, Faults &)>;

// Names stand without their dashes, as both the command line and the fault lines look them up that
// way. The table is built on first use. An entry that takes a value must fetch it from the cursor,
// or the value would be read as the next switch.
const std::map<std::string, FaultSwitch> &FaultSwitches() {
    static const std::map<std::string, FaultSwitch> switches{
        {"silent", [](Cursor &, Faults &f) { f.silent = true; }},
        {"wrong-address", [](Cursor &, Faults &f) { f.wrongAddress = true; }},
        {"wrong-function", [](Cursor &, Faults &f) { f.wrongFunction = true; }},
        {"wrong-count", [](Cursor &, Faults &f) { f.wrongCount = true; }},
        {"wrong-register", [](Cursor &, Faults &f) { f.wrongRegister = true; }},
        {"bad-crc", [](Cursor &, Faults &f) { f.badCrc = true; }},
        {"short",
         [](Cursor &c, Faults &f) {
             if (auto k = c.Number("--short", 255))
                 f.shortLength = static_cast<std::size_t>(*k);
         }},
        {"extra",
         [](Cursor &c, Faults &f) {
             if (auto n = c.Number("--extra", 4096))
                 f.extraBytes = static_cast<std::size_t>(*n);
         }},
        {"exception-code",
         [](Cursor &c, Faults &f) {
             if (auto code = c.Number("--exception-code", 255))
                 f.exceptionCode = static_cast<std::uint8_t>(*code);
         }},
        {"delay-ms",
         [](Cursor &c, Faults &f) {
             if (auto ms = c.Number("--delay-ms", 600000))
                 f.delay = std::chrono::milliseconds(*ms);
         }},
        {"hang-up-mid-reply", [](Cursor &, Faults &f) { f.hangUp = true; }},
        {"noise",
         [](Cursor &c, Faults &f) {
             if (auto n = c.Number("--noise", 4096))
                 f.noiseBytes = static_cast<std::size_t>(*n);
         }},
        {"noise-after-ms",
         [](Cursor &c, Faults &f) {
             if (auto ms = c.Number("--noise-after-ms", 600000))
                 f.noiseAfter = std::chrono::milliseconds(*ms);
         }},
        {"chunks",
         [](Cursor &c, Faults &f) {
             // Number enforces the upper limit only, so 0 is caught here. For a text that is no
             // number, the message Number recorded stays.
             if (auto n = c.Number("--chunks", 255); n && *n >= 1)
                 f.chunks = static_cast<int>(*n);
             else
                 c.Fail("--chunks needs a number from 1 to 255");
         }},
    };
    return switches;
}

// N, E, O or none, even, odd, in any case; '\0' for anything else.
char ParityCode(std::string text) {
    // The cast to unsigned char matters because tolower is undefined for negative values, which a
    // plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The text is lower case by now, so the code letter is lowered too: "E" becomes "e" and
    // matches 'E', as does "even".
    for (const auto &[word, code] : {std::pair{"none", 'N'}, {"even", 'E'}, {"odd", 'O'}})
        if (text == word || (text.size() == 1 && std::tolower(code) == text[0]))
            return code;
    return '\0';
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> ParseRange(const std::string &text) {
    const auto dash = text.find('-');
    // Without a dash, substr takes the whole text and last copies first, so "7" gives 7 to 7 and
    // "10-20" gives 10 to 20.
    const auto first = ParseUnsigned(text.substr(0, dash), 65535);
    const auto last =
        dash == std::string::npos ? first : ParseUnsigned(text.substr(dash + 1), 65535);
    if (!first || !last || *last < *first)
        return std::nullopt;
    return std::pair{static_cast<std::uint16_t>(*first), static_cast<std::uint16_t>(*last)};
}

// REG=VAL or REG=VAL1,VAL2,...: values for consecutive registers from REG on.
bool ParseSet(const std::string &text, SimOptions &options) {
    const auto equals = text.find('=');
    if (equals == std::string::npos)
        return false;
    auto reg = ParseUnsigned(text.substr(0, equals), 65535);
    if (!reg)
        return false;
    std::stringstream values(text.substr(equals + 1));
    std::string item;
    while (std::getline(values, item, ',')) {
        const auto value = ParseUnsigned(item, 65535);
        // The register is tested for every item because it moves on below. 65535=1,2 stores the
        // first value and fails on the second, at 65536; the 64-bit counter does not wrap to 0.
        if (!value || *reg > 65535)
            return false;
        // Pairs stored before a bad item stay in the options, so a false result means they must
        // not be used.
        options.registers.emplace_back(static_cast<std::uint16_t>(*reg),
                                       static_cast<std::uint16_t>(*value));
        ++*reg;
    }
    return true;
}

bool ParseSlaves(const std::string &text, SimOptions &options) {
    std::istringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        const auto address = ParseUnsigned(item, 247);
        // Address 0 is the broadcast address and cannot belong to one slave.
        if (!address || *address == 0)
            return false;
        // Appends, so a repeated --slaves adds to the earlier addresses.
        options.slaves.push_back(static_cast<std::uint8_t>(*address));
    }
    return !options.slaves.empty();
}

// Like the other group parsers, returns true when the name belongs to its group, even if the value
// was bad; that error waits in the cursor. False means only that the next group should be asked.
bool ParseLineSwitch(const std::string &name, Cursor &c, SimOptions &o) {
    if (name == "baud") {
        if (auto baud = c.Number("--baud", 4000000))
            o.line.baud = static_cast<std::uint32_t>(*baud);
    } else if (name == "parity") {
        const auto p = c.Value("--parity");
        // A missing value and an unknown word both end as '\0', which counts as false and leads to
        // the error branch.
        if (const char code = p ? ParityCode(*p) : '\0')
            o.line.parity = code;
        else
            c.Fail("--parity takes N, E or O (or none, even, odd)");
    } else if (name == "data-bits") {
        // Number stops values above 8 and the test after it those below 7, leaving 7 and 8.
        if (auto bits = c.Number("--data-bits", 8); bits && *bits >= 7)
            o.line.dataBits = static_cast<int>(*bits);
        else
            c.Fail("--data-bits takes 7 or 8");
    } else if (name == "stop-bits") {
        if (auto bits = c.Number("--stop-bits", 2); bits && *bits >= 1)
            o.line.stopBits = static_cast<int>(*bits);
        else
            c.Fail("--stop-bits takes 1 or 2");
    } else if (name == "tcp") {
        if (auto port = c.Number("--tcp", 65535))
            o.tcpPort = static_cast<std::uint16_t>(*port);
    } else if (name == "echo") {
        o.line.echo = true;
    } else if (name == "match-line") {
        o.line.matchMaster = true;
    } else if (name == "babble-ms") {
        if (auto ms = c.Number("--babble-ms", 60000); ms && *ms >= 1)
            o.line.babble = std::chrono::milliseconds(*ms);
        else
            c.Fail("--babble-ms takes a number of ms from 1 to 60000");
    } else if (name == "chunk-gap-ms") {
        if (auto ms = c.Number("--chunk-gap-ms", 60000))
            o.line.chunkGap = std::chrono::milliseconds(*ms);
    } else {
        return false;
    }
    return true;
}

bool ParseFaultPlanSwitch(const std::string &name, Cursor &c, SimOptions &o) {
    if (name == "fault-rate") {
        const auto text = c.Value("--fault-rate");
        char *end = nullptr;
        const double rate = text ? std::strtod(text->c_str(), &end) : -1;
        // An end still at the start means no number was read, and text left behind it, as in
        // "0.5x", is refused too. The missing value is tested first, since end is null then.
        if (!text || end == text->c_str() || *end != '\0' || rate < 0 || rate > 1)
            c.Fail("--fault-rate takes a number from 0 to 1");
        else
            o.faultRate = rate;
    } else if (name == "fault-count") {
        if (auto n = c.Number("--fault-count", UINT64_MAX >> 1))
            o.faultCount = *n;
    } else if (name == "delay-pattern") {
        const auto text = c.Value("--delay-pattern");
        // ParseDelayPattern reports an error by an empty list, which is why emptiness is tested
        // below. A repeated switch replaces the earlier pattern.
        o.delays.pattern = text ? ParseDelayPattern(*text) : std::vector<ReplyDelay>{};
        if (text && o.delays.pattern.empty())
            c.Fail("--delay-pattern takes delays in ms and 'silent', e.g. 40,120,silent,270");
    } else if (name == "delay-range") {
        const auto text = c.Value("--delay-range");
        o.delays.range = text ? ParseDelayRange(*text) : std::nullopt;
        if (text && !o.delays.range)
            c.Fail("--delay-range takes MIN-MAX in ms, e.g. 40-270");
    } else if (name == "seed") {
        if (auto seed = c.Number("--seed", UINT64_MAX >> 1))
            o.seed = *seed;
    } else {
        return false;
    }
    return true;
}

bool ParseSlaveSwitch(const std::string &name, Cursor &c, SimOptions &o) {
    if (name == "address") {
        if (auto address = c.Number("--address", 255); address && *address >= 1)
            o.address = static_cast<std::uint8_t>(*address);
        else
            c.Fail("--address takes a number from 1 to 255");
    } else if (name == "slaves") {
        const auto text = c.Value("--slaves");
        if (!text || !ParseSlaves(*text, o))
            c.Fail("--slaves takes addresses from 1 to 247, e.g. 3,17,200");
    } else if (name == "set") {
        const auto text = c.Value("--set");
        if (text && !ParseSet(*text, o))
            c.Fail("--set takes REG=VAL or REG=VAL,VAL,...");
    } else if (name == "illegal") {
        const auto text = c.Value("--illegal");
        const auto range = text ? ParseRange(*text) : std::nullopt;
        // Each --illegal adds one more range to those given before.
        if (range)
            o.illegal.push_back(*range);
        else
            c.Fail("--illegal takes REG or FIRST-LAST");
    } else {
        return false;
    }
    return true;
}

// The player reads its own command line (main hands it over when --play is given).
constexpr const char *PlayerSwitches[] = {"play",       "start-delay-ms",  "burst",
                                          "latency-ms", "jitter-ms",       "transactions",
                                          "linger-ms",  "listener-wait-ms"};

bool IsPlayerSwitch(const std::string &name) {
    // Comparing with a std::string compares the characters, not the pointers in the array.
    return std::find(std::begin(PlayerSwitches), std::end(PlayerSwitches), name) !=
           std::end(PlayerSwitches);
}

bool ParsePathSwitch(const std::string &name, Cursor &c, SimOptions &o) {
    // Picks the member the path goes into. A null pointer means the name is no path switch, and
    // the cursor has not moved.
    std::string *target = name == "device"   ? &o.device
                          : name == "link"   ? &o.link
                          : name == "log"    ? &o.logPath
                          : name == "script" ? &o.scriptPath
                                             : nullptr;
    if (!target)
        return false;
    if (auto path = c.Value("--" + name))
        *target = *path;
    return true;
}

} // namespace

ParseResult ParseOptions(const std::vector<std::string> &args) {
    ParseResult result;
    SimOptions &o = result.options;
    Cursor c(args);
    // Stops at the first error, so later arguments are not examined.
    while (!c.AtEnd() && c.Error().empty()) {
        const std::string arg = c.Take();
        if (arg == "--help" || arg == "-h") {
            // The loop goes on after --help and --version, so a mistake further along is still
            // reported.
            o.help = true;
            continue;
        }
        if (arg == "--version" || arg == "-v") {
            o.version = true;
            continue;
        }
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the argument begins with "--".
        if (arg.rfind("--", 0) != 0) {
            c.Fail("unexpected argument '" + arg + "'");
            break;
        }
        const std::string name = arg.substr(2);
        const auto &names = SwitchNames();
        // Names outside the list are refused before any parser sees them. Player switches are in
        // the list so that they get their own message below and not "unknown switch".
        if (std::find(names.begin(), names.end(), name) == names.end())
            c.Fail("unknown switch " + arg);
        else if (const auto fault = FaultSwitches().find(name); fault != FaultSwitches().end())
            fault->second(c, o.faults);
        else if (IsPlayerSwitch(name))
            c.Fail(arg + " goes with --play, which plays a conversation instead of serving");
        else if (!ParseLineSwitch(name, c, o) && !ParseFaultPlanSwitch(name, c, o) &&
                 !ParseSlaveSwitch(name, c, o) && !ParsePathSwitch(name, c, o))
            c.Fail("unknown switch " + arg);
    }
    // Counts the sources of timing given. --delay-ms 50 with --delay-range makes 2 and is refused,
    // while --delay-ms 0 does not count.
    const int timings = (o.faults.delay.count() > 0 ? 1 : 0) + (o.delays.pattern.empty() ? 0 : 1) +
                        (o.delays.range ? 1 : 0);
    if (c.Error().empty() && timings > 1)
        c.Fail("give one of --delay-ms, --delay-pattern and --delay-range");
    // Tested after the loop, so the order of the switches does not matter.
    if (c.Error().empty() && o.tcpPort && (!o.device.empty() || !o.link.empty()))
        c.Fail("--tcp serves no device and makes no link: leave out --device and --link");
    // On an error the options may be half filled, so look at the error before using them.
    result.error = c.Error();
    return result;
}

// Adds to the faults passed in and resets none, so the caller decides what a line starts from. An
// empty line changes nothing and gives no error.
std::string ParseFaultLine(const std::string &line, Faults &faults) {
    std::vector<std::string> tokens;
    std::stringstream words(line);
    // Leading dashes are dropped from each word, so "--short 5" and "short 5" mean the same.
    for (std::string word; words >> word;)
        tokens.push_back(word.rfind("--", 0) == 0 ? word.substr(2) : word);
    Cursor c(tokens);
    while (!c.AtEnd() && c.Error().empty()) {
        const std::string name = c.Take();
        // Sets no fault and clears none, so a line of just "ok" leaves the faults as they were
        // passed in.
        if (name == "ok")
            continue;
        if (const auto fault = FaultSwitches().find(name); fault != FaultSwitches().end())
            fault->second(c, faults);
        else
            c.Fail("unknown fault '" + name + "'");
    }
    return c.Error();
}

// A switch the parsers below know but this list lacks is refused as unknown, so the list, and
// with it the --help text it is checked against, cannot fall behind them.
const std::vector<std::string> &SwitchNames() {
    static const std::vector<std::string> names = [] {
        // help and version are handled in ParseOptions before the lookup and stand here only as
        // names. Fault and player switches are missing from this literal because the loops below
        // add them from their own tables, so a new entry there needs no change here.
        std::vector<std::string> all{
            "device",     "link",    "baud",         "parity",        "data-bits",   "stop-bits",
            "match-line", "echo",    "chunk-gap-ms", "tcp",           "address",     "slaves",
            "set",        "illegal", "fault-count",  "fault-rate",    "seed",        "script",
            "log",        "help",    "version",      "delay-pattern", "delay-range", "babble-ms"};
        for (const auto &[name, apply] : FaultSwitches())
            all.push_back(name);
        for (const char *name : PlayerSwitches)
            all.push_back(name);
        return all;
    }();
    return names;
}

bool Serves(const SimOptions &options, std::uint8_t address) {
    // A list of slaves replaces the single address: with --address 5 --slaves 3,17 the simulator
    // serves 3 and 17, but not 5.
    if (options.slaves.empty())
        return address == options.address;
    return std::find(options.slaves.begin(), options.slaves.end(), address) != options.slaves.end();
}

} // namespace sim
