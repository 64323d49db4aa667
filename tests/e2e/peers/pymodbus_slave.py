#!/usr/bin/python3
"""An independent MODBUS RTU slave for interoperability tests, built on pymodbus.

Serves holding registers 0 .. size-1 (zero-based addressing: register 0 on the wire is the first
register); any other register is answered with exception 02h (illegal data address).
Prints "ready" on stdout once the serial device is open.

    /usr/bin/python3 pymodbus_slave.py --port /dev/pts/N [--address 1] [--size 1000]
"""
import argparse
import asyncio
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server.async_io import StartAsyncSerialServer
from pymodbus.transaction import ModbusRtuFramer


async def serve(args):
    block = ModbusSequentialDataBlock(0, [0] * args.size)
    slave = ModbusSlaveContext(hr=block, zero_mode=True)
    context = ModbusServerContext(slaves={args.address: slave}, single=False)
    server = await StartAsyncSerialServer(
        context=context, framer=ModbusRtuFramer, port=args.port, baudrate=args.baud,
        bytesize=8, parity="N", stopbits=1, timeout=0.005, defer_start=True)
    await server.start()
    print("ready", flush=True)
    await server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", required=True)
    parser.add_argument("--address", type=int, default=1)
    parser.add_argument("--size", type=int, default=1000)
    parser.add_argument("--baud", type=int, default=9600)
    try:
        asyncio.run(serve(parser.parse_args()))
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
