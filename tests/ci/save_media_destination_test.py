#!/usr/bin/env python3
"""SaveMedia over what is already at the destination: a regular file is replaced keeping its mode, a symbolic
link is written through to its target and stays a link (in the WAV, FLAC and movie routes); a device node,
named pipe, socket or folder is refused with the reason (exit 1) and stays as it was."""

import json
import os
import socket
import stat
import subprocess
import sys
import tempfile

save_media = sys.argv[1]
speech = "/usr/share/sounds/alsa/Front_Center.wav"  # recorded speech, from alsa-utils
failures = []


def probe(path):
    """The first sound stream's codec and duration as ffprobe reads them; None when it reads none."""
    run = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                          "stream=codec_name:format=duration", "-of", "json", path],
                         capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        return None
    found = json.loads(run.stdout)
    if not found.get("streams"):
        return None
    return found["streams"][0]["codec_name"], float(found["format"]["duration"])


def save(output, format_number):
    return subprocess.run([save_media, speech, output, "--format", str(format_number)], capture_output=True,
                          text=True, timeout=600)


if not os.path.isfile(speech):
    print(f"{speech} is missing: install alsa-utils")
    sys.exit(1)

source = probe(speech)
if source is None:
    print("ffprobe does not read the speech file")
    sys.exit(1)

checked = 0

with tempfile.TemporaryDirectory() as folder:
    real = os.path.join(folder, "real")
    os.mkdir(real)

    # Each route that writes a file: the WAV writer, the FLAC writer and the movie muxer.
    for format_number, extension, codec in [(5, ".wav", "pcm_s24le"), (7, ".flac", "flac"), (1, ".mp4", "aac")]:
        checked += 1
        target = os.path.join(real, "take" + extension)
        link = os.path.join(folder, "link" + extension)
        with open(target, "wb") as f:
            f.write(b"old")
        os.chmod(target, 0o600)
        os.symlink(os.path.join("real", "take" + extension), link)

        run = save(link, format_number)
        got = probe(target)
        problems = []
        if run.returncode != 0:
            problems.append(f"exit {run.returncode}: {run.stderr.strip()!r}")
        if not os.path.islink(link) or os.readlink(link) != os.path.join("real", "take" + extension):
            problems.append("the link did not stay")
        if stat.S_IMODE(os.stat(target).st_mode) != 0o600:
            problems.append(f"mode {oct(stat.S_IMODE(os.stat(target).st_mode))}, expected 0o600")
        if got is None or got[0] != codec or abs(got[1] - source[1]) > 0.05:
            problems.append(f"ffprobe reads {got}, expected {codec} of {source[1]:.3f} s")
        leftovers = [n for n in os.listdir(folder) + os.listdir(real) if ".partial-" in n]
        if leftovers:
            problems.append(f"partial files left: {leftovers}")
        if problems:
            failures.append(f"format {format_number} through a link to a 0600 file: " + "; ".join(problems))

    # What is not a regular file is never replaced. The device node is the test's own, with the null device's
    # numbers, in the temporary folder.
    device = os.path.join(folder, "null.wav")
    os.mknod(device, stat.S_IFCHR | 0o666, os.makedev(1, 3))
    pipe = os.path.join(folder, "pipe.wav")
    os.mkfifo(pipe, 0o600)
    socket_path = os.path.join(folder, "socket.wav")
    bound = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    bound.bind(socket_path)
    directory = os.path.join(folder, "folder.wav")
    os.mkdir(directory)

    for path, kind, is_kind in [(device, "a device", stat.S_ISCHR), (pipe, "a named pipe", stat.S_ISFIFO),
                                (socket_path, "a socket", stat.S_ISSOCK), (directory, "a folder", stat.S_ISDIR)]:
        checked += 1
        before = os.lstat(path)
        run = save(path, 5)
        after = os.lstat(path)
        expected = f'"{os.path.basename(path)}" cannot be saved over: it is {kind}, not a regular file.'
        problems = []
        if run.returncode != 1 or expected not in run.stderr:
            problems.append(f"exit {run.returncode}, {run.stderr.strip()!r}")
        if not is_kind(after.st_mode) or after.st_ino != before.st_ino or after.st_rdev != before.st_rdev:
            problems.append("it was replaced")
        if [n for n in os.listdir(folder) if ".partial-" in n]:
            problems.append("a partial file was left")
        if problems:
            failures.append(f"{kind}: " + "; ".join(problems))

    bound.close()

for failure in failures:
    print(failure)

print(f"{checked - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
