"""The workload files, written once and kept between runs (BENCH_DATA_DIR)."""

import os

from .measure import die, note


def make_file(path, write, size=None):
    """Writes the workload at `path` unless it is there already (with `size` bytes, when given);
    through a temporary name, so that an interrupted run never leaves a short file a later run
    would take as done."""
    if os.path.isfile(path) and (size is None or os.path.getsize(path) == size):
        return
    note(f"generating {path}")
    with open(path + ".tmp", "wb") as out:
        write(out)
        # On disk before the first round: else the kernel writes it back during the first rounds.
        out.flush()
        os.fsync(out.fileno())
    if size is not None and os.path.getsize(path + ".tmp") != size:
        die(f"generated {path}.tmp has the wrong size")
    os.replace(path + ".tmp", path)


def repeated(line, count):
    def write(out):
        per_chunk = max(1, (1 << 20) // len(line))  # about a MiB a write
        chunk = line * per_chunk
        for _ in range(count // per_chunk):
            out.write(chunk)
        out.write(line * (count % per_chunk))
    return write


def cut_at(line, size):
    """`line` again and again up to `size` bytes, the last one cut short where the size ends."""
    def write(out):
        chunk = line * max(1, (1 << 20) // len(line))
        left = size
        while left > 0:
            out.write(chunk[:left])
            left -= min(left, len(chunk))
    return write


def written_lines(lines):
    """Writes the byte strings of the iterable `lines`, a MiB or so a write."""
    def write(out):
        batch = []
        held = 0
        for line in lines:
            batch.append(line)
            held += len(line)
            if held >= 1 << 20:
                out.write(b"".join(batch))
                batch, held = [], 0
        out.write(b"".join(batch))
    return write


def read_through(paths):
    """Reads the files once, so that every contender finds them in the page cache."""
    for path in paths:
        with open(path, "rb") as f:
            while f.read(1 << 24):
                pass


def scratch_parent():
    """task-chronicle writes a stamped copy of each stream: on tmpfs that costs memory bandwidth
    only, where a disk's writeback would steal CPU from whatever runs next."""
    if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK):
        st = os.statvfs("/dev/shm")
        if st.f_bavail * st.f_frsize > 2 << 30:
            return "/dev/shm"
    return os.environ.get("TMPDIR", "/tmp")
