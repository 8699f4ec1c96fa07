#!/usr/bin/env python3
"""output-digest.py PROGRAM SHIPPED_DIR: SHA-256 of what a long scripted run shows and stores.

Runs PROGRAM twice in fresh copies of the files in SHIPPED_DIR: once in an 80x25 pseudo-terminal
(TERM=xterm-256color) and once with standard input and output redirected. Both runs read every
category, add a story to each with some line editing, and end. Prints one digest a line: the
terminal's bytes, the byte stream, and each story file after each run. A change that should
leave behaviour alone leaves every line the same; only write boundaries may differ.
"""
import hashlib
import os
import pty
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import fcntl
import time

LEFT, RIGHT, HOME, END, DELETE, INSERT = "\x1b[D", "\x1b[C", "\x1b[H", "\x1b[F", "\x1b[3~", "\x1b[2~"


def script():
    steps = []
    for digit in "12345":
        steps.append(digit)
        steps += ["\r"] * 80  # more than any category holds; the menu ignores the rest
    for digit in "1234":
        steps += ["6", digit]
        for n in range(7):
            steps.append(f"rad {n} i {digit}")
            if n == 2:
                steps += [HOME, "X", END, LEFT, LEFT, DELETE, INSERT, "ab", RIGHT, "\x08"]
            if n == 4:
                steps.append("z" * 250)
            steps.append("\r")
        steps += ["\r", "0"]
    steps += ["0", "0"]
    return steps


def digest(data):
    return hashlib.sha256(data).hexdigest()


def folder(shipped):
    work = tempfile.mkdtemp(prefix="digest.")
    for name in sorted(os.listdir(shipped)):
        shutil.copy(os.path.join(shipped, name), work)
    return work


def files(work):
    return [(name, digest(open(os.path.join(work, name), "rb").read()))
            for name in sorted(os.listdir(work))]


def read_quiet(fd, quiet, out):
    """Reads until nothing came for `quiet` seconds; False once the program is gone."""
    while True:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            return True
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            return False
        if not chunk:
            return False
        out.extend(chunk)


def terminal_run(program, work):
    env = dict(os.environ, TERM="xterm-256color", LC_ALL="C.UTF-8")
    env.pop("COLORTERM", None)
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(work)
        os.execve(program, [program], env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    out = bytearray()
    read_quiet(fd, 2.5, out)  # through the title screens
    for step in script():
        os.write(fd, step.encode())
        if not read_quiet(fd, 0.12, out):
            break
    while read_quiet(fd, 1.0, out):
        pass
    os.waitpid(pid, 0)
    return bytes(out)


def stream_run(program, work):
    typed = "".join(script()).encode()
    env = dict(os.environ, LC_ALL="C.UTF-8")
    result = subprocess.run([program], input=typed, stdout=subprocess.PIPE, cwd=work, env=env,
                            check=False)
    return result.stdout


def main():
    program = os.path.abspath(sys.argv[1])
    shipped = sys.argv[2]
    work = folder(shipped)
    print("terminal", digest(terminal_run(program, work)))
    for name, value in files(work):
        print("terminal-run", name, value)
    shutil.rmtree(work)
    work = folder(shipped)
    print("stream", digest(stream_run(program, work)))
    for name, value in files(work):
        print("stream-run", name, value)
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
