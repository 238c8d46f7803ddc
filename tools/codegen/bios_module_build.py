#!/usr/bin/env python3
"""Builds a run-time BIOS module from a player's BIOS image.

The program starts this script (with the toolchain's interpreter) when a known BIOS image has no module
in its cache yet. Steps, each announced on a line of its own for the program's progress display:
  dump:        read and check the image
  emit:        translate it with the toolchain's translator into generated units
  compile:     compile the units into a native library
  self-check:  check that the library exports what the program looks up
and finally PSX_BIOS_MODULE_PUBLISHED once the module is in place. The module is written under a
temporary name beside --out and renamed over it only when every step succeeded, so a failed build
leaves an earlier module as it was. Every tool is started with an argument list, never a shell line.

Exit status: 0 built, 2 bad arguments, 3 a step failed.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

IMAGE_BYTES = 512 * 1024
EXPORTS = ("psx_bios_module_abi", "psx_bios_module_codegen_hash", "psx_bios_module_init",
           "psx_bios_module_backend")


class StepFailed(Exception):
    pass


def say(text):
    print(text, flush=True)


def run(step, argv, echo=True):
    """Runs one tool; its output goes to our output (the program's log), a failure ends the build."""
    try:
        done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)
    except OSError as e:
        raise StepFailed(f"{step} cannot start {argv[0]}: {e.strerror}")
    if echo or done.returncode != 0:
        for line in done.stdout.splitlines():
            say(f"  {line}")
    if done.returncode != 0:
        raise StepFailed(f"{step} {os.path.basename(argv[0])} exited {done.returncode}")
    return done.stdout


def valid_stem(stem):
    return 0 < len(stem) <= 64 and not stem[0].isdigit() and all(c.isalnum() or c == "_" for c in stem)


def compiler_of(args):
    """The C++ compiler driver: the one compiler.txt named, else g++ on the path."""
    if args.compiler == "tcc":
        raise StepFailed("compile: the small compiler cannot build a BIOS module (its units are C++); "
                         "name a native compiler in compiler.txt")
    if args.gcc:
        return args.gcc
    found = shutil.which("g++")
    if not found:
        raise StepFailed("compile: no native C++ compiler (g++) on the path")
    return found


def build(args):
    toolchain = os.path.abspath(args.toolchain)
    translator = os.path.join(toolchain, "quenvar-bios")
    include = os.path.join(toolchain, "include")
    out = os.path.abspath(args.out)

    say(f"dump: reading {args.dump}")
    try:
        with open(args.dump, "rb") as f:
            image = f.read(IMAGE_BYTES + 1)
    except OSError as e:
        raise StepFailed(f"dump: cannot read the BIOS image: {e.strerror}")
    if len(image) != IMAGE_BYTES:
        raise StepFailed(f"dump: the BIOS image has {len(image)} bytes, not {IMAGE_BYTES}")
    if not os.path.isfile(translator):
        raise StepFailed(f"emit: the translator {translator} is missing")

    out_dir = os.path.dirname(out) or "."
    os.makedirs(out_dir, exist_ok=True)
    work = tempfile.mkdtemp(prefix=f".{args.stem}_build_", dir=out_dir)
    try:
        rom = os.path.join(work, "image.rom")
        with open(rom, "wb") as f:
            f.write(image)
        say(f"emit: translating the image into {args.stem} units")
        command = [translator, "--rom", rom, "--stem", args.stem, "--out", work, "--module"]
        desc = os.path.join(toolchain, "images", f"{args.stem}.desc")
        if os.path.isfile(desc):
            command += ["--image-desc", desc]
        run("emit:", command)
        units = [os.path.join(work, f"{args.stem}_full.cpp"), os.path.join(work, f"{args.stem}_dispatch.cpp")]

        cxx = compiler_of(args)
        library = os.path.join(work, "module.so")
        say(f"compile: {os.path.basename(cxx)} {args.stem} ({args.arch_abi})")
        run("compile:", [cxx, "-x", "c++", "-std=c++20", "-O2", "-fPIC", "-shared", "-fvisibility=default",
                         "-I", include, *units, "-o", library])

        say("self-check: exports of the built module")
        with open(library, "rb") as f:
            if f.read(4) != b"\x7fELF":
                raise StepFailed("self-check: the compiler wrote no native library")
        nm = shutil.which("nm")
        if nm:
            listed = run("self-check:", [nm, "-D", "--defined-only", library], echo=False).split()
            missing = [e for e in EXPORTS if e not in listed]
            if missing:
                raise StepFailed("self-check: the module lacks " + ", ".join(missing))

        staged = f"{out}.tmp-{os.getpid()}"
        shutil.copyfile(library, staged)
        with open(staged, "rb") as f:
            os.fsync(f.fileno())
        os.replace(staged, out)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    say("PSX_BIOS_MODULE_PUBLISHED")


def main(argv):
    p = argparse.ArgumentParser(description="Build a run-time BIOS module from a BIOS image.")
    p.add_argument("--dump", required=True, help="the BIOS image")
    p.add_argument("--toolchain", required=True, help="the toolchain folder (translator, headers)")
    p.add_argument("--stem", required=True, help="the module's stem, e.g. SCPH1001")
    p.add_argument("--out", required=True, help="the module file to write")
    p.add_argument("--flavor", default="0")
    p.add_argument("--arch-abi", dest="arch_abi", default="linux-x64")
    p.add_argument("--compiler", choices=("gcc", "tcc"), default="gcc")
    p.add_argument("--gcc", help="the native compiler named in compiler.txt")
    p.add_argument("--tcc", help="the small compiler")
    try:
        args = p.parse_args(argv)
    except SystemExit:
        return 2
    if not valid_stem(args.stem):
        say("bios_module_build: --stem must be letters, digits and '_'")
        return 2
    if args.flavor != "0":
        say(f"bios_module_build: unknown flavor {args.flavor}")
        return 2
    try:
        build(args)
    except StepFailed as e:
        say(f"bios_module_build: {e}")
        return 3
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
