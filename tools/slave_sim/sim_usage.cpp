/*
 * Holds the text behind --help and the version as two constant strings, with no logic of its own.
 * The text is one raw string literal, so each quote, blank and line break in it counts as typed,
 * and a closing parenthesis directly followed by a double quote would end it early. Nothing ties
 * the text to the parser: a switch added to SwitchNames() needs its entry here by hand. The same
 * goes for the defaults quoted, such as address 1, parity N, a chunk gap of 10 ms and seed 1,
 * which repeat the initial values in SimOptions and LineSettings.
 */
#include "sim_usage.h"

#include "tester_version.h"

namespace sim {

// An option's name starts its line after two blanks; its text starts at the same column on
// every line, on the next line where the name and its value are longer. The man page's option
// list is written from this text (packaging/man), so the two never differ.
const char *const Usage = R"(usage: modbus-slave-sim [options]

Opens a new pseudo-terminal (or --device), prints the path the master should open on the first
line of standard output, and answers MODBUS RTU requests as one slave until it is killed.
Each request and reply is logged with a monotonic time stamp (seconds) to standard error or --log.

Line:
  --device PATH        serve this serial device instead of a new pseudo-terminal
  --link PATH          make PATH a symbolic link to the line (replaced if present, removed at exit)
  --baud B             pace the line at B baud: each byte takes 1 start + data + parity + stop bits;
                       a request's bytes take that time to come in before the reply starts, and
                       the reply goes out byte by byte (on --device: set the device to B; the
                       UART paces)
  --parity N|E|O       parity for the pacing and the device (default N)
  --data-bits 7|8      (default 8)
  --stop-bits 1|2      (default 1)
  --match-line         answer only when the master's line settings are --baud, --parity and
                       --stop-bits, as a real device would; on a pseudo-terminal they are read
                       from its side of the pair (a Linux pty keeps the baud rate, odd parity and
                       2 stop bits, but not whether parity is on, nor the data bits)
  --echo               send every received byte straight back, as an RS485 two-wire line does;
                       this is the line's, not a fault: it happens even with --silent
  --chunk-gap-ms MS    pause between the pieces of a reply sent with --chunks (default 10)
  --babble-ms MS       every MS ms, unasked, a valid 03h reply of the slave (01 03 02 BA nn CRC,
                       nn counting up) that no request produced, as a second master's slave or a
                       babbling device sends; it pauses while a reply of its own is delayed
  --tcp PORT           serve RTU over TCP on 127.0.0.1:PORT instead of a line (0: a free port),
                       as a serial device server does; prints tcp://127.0.0.1:PORT; one master
                       at a time, the next one once it disconnects

Slave:
  --address N          slave address, 1 to 255 (default 1); address 0 is a broadcast: writes are
                       carried out, nothing is replied; requests for other addresses are ignored
  --slaves A,B,...     answer as each of these slaves (1 to 247) on one line, instead of --address;
                       they share one register bank
  --set REG=VAL[,VAL..]
                       start values of REG, REG+1, ... (decimal or 0x hex; repeatable)
  --illegal REG[-REG]  registers answered with exception 02h, illegal data address (repeatable)
  Function 03h serves 1 to 125 registers, 06h one, 10h 1 to 123; a quantity outside those or a
  byte count that does not match gives exception 03h; any other function gives exception 01h.

Faults (each applies to every reply unless limited below):
  --silent             no reply
  --wrong-address      reply's slave address plus 1 (CRC still correct)
  --wrong-function     reply's function code plus 1 (CRC still correct)
  --wrong-count        03h replies: byte count plus 1 (CRC still correct)
  --wrong-register     06h and 10h replies: register number plus 1 (CRC still correct)
  --bad-crc            the CRC's low byte inverted
  --short K            only the first K bytes of the reply
  --extra N            N bytes 55h after the reply
  --exception-code C   exception reply with code C instead of the answer (registers unchanged)
  --delay-ms MS        wait MS after the request before replying
  --chunks N           write the reply in N pieces, --chunk-gap-ms apart
  --hang-up-mid-reply  --tcp: send half the reply, then close the connection
  --noise N            N bytes of noise (from the --seed generator) in front of the reply, or
                       alone with --silent
  --noise-after-ms MS  the --noise bytes go MS after the reply instead (or after the request with
                       --silent): bytes between commands, which the master did not ask for
  Order on the reply: field faults, CRC, --bad-crc, --short, --extra. Order on the line: the
  wait of --delay-ms, --noise, the reply; or the reply, --noise-after-ms, --noise.

Which requests get the faults (requests for this slave, counted from 0):
  --fault-count N      only the first N requests; later ones are answered correctly
  --fault-rate P       each request with probability P, 0 to 1 (default 1)
  --seed S             seed of the --fault-rate draw and the --noise bytes (default 1)
  --script FILE        request n gets the faults of line n of FILE, e.g. "silent", "short 3",
                       "bad-crc delay-ms 40" or "ok"; lines starting with # are skipped; after the
                       last line the faults of the command line apply

The drive's own timing (every request, whatever --fault-count and --fault-rate decide; one of
these or --delay-ms):
  --delay-pattern LIST delays in ms played in turn, request n taking entry n of the list and the
                       list starting again after its last, e.g. 0,20,120,270; an entry "silent"
                       leaves that request unanswered: 40,120,270,silent,90
  --delay-range MIN-MAX
                       each delay drawn from MIN to MAX ms (both included) by the --seed
                       generator, so a run repeats: 40-270

Player (a whole conversation for a bus monitor to listen to, instead of a slave):
  --play               play a master polling --slaves (default 1,2,7) with replies, exceptions,
                       no-replies, bad CRCs, noise, frames with no gap and gaps below 3.5
                       characters onto a new pseudo-terminal, paced at --baud, --parity,
                       --data-bits and --stop-bits (default 19200, 8N1), once the listener has
                       opened it and --start-delay-ms has passed; --link names it as for a
                       slave; the slave's other switches serve requests and are refused;
                       each frame played is logged as a JSON line (--log)
                       with t, when its last byte was written, and wire_end, when that byte's
                       stop bit passed the wire it plays (both CLOCK_MONOTONIC seconds)
  --start-delay-ms MS  wait this long after the listener opened the line (default 200)
  --burst N            hand the bytes over N at a time, as a USB adapter's packet (default 1)
  --latency-ms MS      a part-filled burst goes when its first byte is this old (default 16)
  --jitter-ms MS       each burst up to MS later, at random (default 0)
  --transactions N     how many transactions (default 40); --seed S varies them
  --linger-ms MS       listen on after the last burst (default 300)
  --listener-wait-ms MS
                       how long to wait for a listener to open the line (default 10000;
                       0: for ever)
  Exit status 3 when any byte came from the listener: a monitor must never send; 4 when
  nobody opened the line within --listener-wait-ms.

Other:
  --log FILE           append the log to FILE instead of standard error
  --help               this text
  --version            the version

Exit status: 0 on SIGTERM, SIGINT or SIGHUP; 1 when the line fails; 2 on a bad command line.
)";

// A constant pointer at namespace scope is private to its source file unless an extern declaration
// comes first. The include of sim_usage.h supplies that declaration for both strings; without it
// this file would still compile, but other files that use Usage or Version would fail to link. The
// second const fixes the pointer itself, so no code can point either name at another text.
const char *const Version = TESTER_VERSION;

} // namespace sim
