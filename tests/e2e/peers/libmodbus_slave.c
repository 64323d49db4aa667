/* An independent MODBUS RTU slave for interoperability tests, built on libmodbus.
 *
 * Serves holding registers 0 .. size-1; libmodbus answers any other register with exception
 * 02h (illegal data address). Prints "ready" on stdout once the serial device is open and ends
 * when the device goes away or on SIGTERM.
 *
 *     libmodbus-slave DEVICE [ADDRESS [SIZE [BAUD]]]
 */
#include <errno.h>
#include <modbus.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s DEVICE [ADDRESS [SIZE [BAUD]]]\n", argv[0]);
        return 2;
    }
    const int address = argc > 2 ? atoi(argv[2]) : 1;
    const int size = argc > 3 ? atoi(argv[3]) : 1000;
    const int baud = argc > 4 ? atoi(argv[4]) : 9600;

    modbus_t *ctx = modbus_new_rtu(argv[1], baud, 'N', 8, 1);
    modbus_mapping_t *map = modbus_mapping_new(0, 0, size, 0);
    if (!ctx || !map) {
        fprintf(stderr, "libmodbus: %s\n", modbus_strerror(errno));
        return 1;
    }
    modbus_set_slave(ctx, address);
    /* Without protocol recovery a bad frame leaves the slave out of step with the line. */
    modbus_set_error_recovery(ctx, MODBUS_ERROR_RECOVERY_PROTOCOL);
    if (modbus_connect(ctx) == -1) {
        fprintf(stderr, "libmodbus: cannot open %s: %s\n", argv[1], modbus_strerror(errno));
        return 1;
    }
    printf("ready\n");
    fflush(stdout);

    uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    for (;;) {
        const int length = modbus_receive(ctx, query);
        if (length > 0) {
            modbus_reply(ctx, query, length, map);
        } else if (length == -1 && errno != EMBBADCRC && errno != EMBBADDATA &&
                   errno != EMBXILFUN && errno != ETIMEDOUT && errno != EMBBADSLAVE) {
            break; /* the device went away */
        }
    }
    modbus_mapping_free(map);
    modbus_close(ctx);
    modbus_free(ctx);
    return 0;
}
