#!/usr/bin/env python3
"""What `import quillon` costs, measured: printed, never asserted.

- Get F/W Version in a loop through the binding, and the same exchange by a plain pyserial client (write 24
  bytes, read 24) over the same pseudo-terminal: the CPU this process spends per exchange, and the ratio
  (the goal: at most 0.5). The simulated module runs in a quillon-sim process of its own, so that its CPU is
  not counted.
- `import quillon` in a fresh interpreter (the goal: under 50 ms).
- Opening a module (its connection test included) and its first exchange (the goal: under 60 ms).

    PYTHONPATH=build/python python3 bench/python_bench.py build/simulator/quillon-sim
"""

import statistics
import subprocess
import sys
import time

import quillon
import serial

GET_FW_VERSION = bytes.fromhex("55AA1201" + "00" * 18 + "1201")
EXCHANGES = 1000
ROUNDS = 5  # in turns, so that the machine's other work weighs on both alike; the least of each is kept


def cpu_per_exchange(exchange):
    exchange()  # the first one warms the caches
    started = time.process_time()
    for _ in range(EXCHANGES):
        exchange()
    return (time.process_time() - started) / EXCHANGES


def with_binding(port):
    with quillon.open(port) as module:
        return cpu_per_exchange(module.get_firmware_version)


def with_pyserial(port):
    with serial.Serial(port, 115200, timeout=1) as line:
        def exchange():
            line.write(GET_FW_VERSION)
            answer = line.read(24)
            if len(answer) != 24 or answer[:2] != b"\xaa\x55":
                raise RuntimeError(f"pyserial got {answer.hex()}")

        return cpu_per_exchange(exchange)


def in_turns(port):
    binding, plain = [], []
    for _ in range(ROUNDS):
        binding.append(with_binding(port))
        plain.append(with_pyserial(port))
    return min(binding), min(plain)


def import_time():
    script = "import time; t = time.perf_counter(); import quillon; print(time.perf_counter() - t)"
    runs = [float(subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True).stdout)
            for _ in range(7)]
    return statistics.median(runs)


def open_and_first_exchange(port):
    runs = []
    for _ in range(9):
        started = time.perf_counter()
        with quillon.open(port) as module:
            module.get_firmware_version()
            runs.append(time.perf_counter() - started)
    return statistics.median(runs)


def main():
    simulator = subprocess.Popen([sys.argv[1]], stdout=subprocess.PIPE, text=True)
    try:
        port = simulator.stdout.readline().strip()
        binding, plain = in_turns(port)
        opening = open_and_first_exchange(port)
    finally:
        simulator.terminate()
        simulator.wait()
    imported = import_time()
    print(f"python-bench: Get F/W Version, CPU per exchange (least of {ROUNDS} rounds of {EXCHANGES}): binding {binding * 1e6:.1f} us, "
          f"pyserial {plain * 1e6:.1f} us; ratio {binding / plain:.2f} (goal <= 0.5)")
    print(f"python-bench: import quillon {imported * 1e3:.1f} ms (goal < 50 ms, {imported / 0.050:.2f} of it); "
          f"open and first exchange {opening * 1e3:.1f} ms (goal < 60 ms, {opening / 0.060:.2f} of it)")


if __name__ == "__main__":
    main()
