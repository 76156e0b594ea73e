"""NIfTI-1 loading and saving of two 256 x 256 x 256 float32 volumes (bench_volumes.hpp: "smooth", a
CT-like body filling the cube, and "zeros75", a head on a zero background), side by side, on the same
files:

  - loadNeuroVolume / saveNeuroVolume in Octave (the plug-ins a user calls),
  - the library's read / write in C++ (bench_nifti),
  - zlib's gz interface inflating the same files / deflating the same bytes at its default level, and
    fread / fwrite of the bytes (bench_nifti),
  - nibabel loading the files (and saving them, at nibabel's own gzip level 1),

then the sizes of the compressed files: the library's, zlib's at its default level, nibabel's.

Run from the source tree after building (needs build/toolbox and build/bench/bench_nifti):

    /usr/bin/python3 bench/bench_nifti.py [--rounds 3] [--repetitions 3]

Each round runs the three programs one after the other, so that drift on a noisy machine spreads over
all of them; the medians over every sample of every round are reported, with the ratios.
"""
import argparse
import gzip
import json
import statistics
import subprocess
import tempfile
import time
from collections import defaultdict
from pathlib import Path

import nibabel as nib
import numpy as np

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build"

KINDS = ("smooth", "zeros75")

OCTAVE_TIMING = """
addpath ('{toolbox}');
kinds = {{'smooth', 'zeros75'}};
files = {{'.nii.gz', 'gz'; '.nii', 'nii'}};
for r = 1:{reps}
  for k = 1:numel (kinds)
    for i = 1:rows (files)
      f = fullfile ('{dir}', [kinds{{k}} files{{i, 1}}]);
      tic; I = loadNeuroVolume (f); t = toc;
      printf ('read/%s/%s/loadNeuroVolume %.6f\\n', files{{i, 2}}, kinds{{k}}, t);
      out = fullfile ('{dir}', ['out_mex_' kinds{{k}} files{{i, 1}}]);
      tic; evalc ('saveNeuroVolume (out, I)'); t = toc;
      printf ('write/%s/%s/saveNeuroVolume %.6f\\n', files{{i, 2}}, kinds{{k}}, t);
      clear I
    end
  end
end
"""


def bench_nifti_samples(dir, reps, samples, *flags):
    """Runs build/bench/bench_nifti on the files in dir and adds the time of every repetition (s)."""
    run = subprocess.run(
        [str(BUILD / "bench" / "bench_nifti"), f"--nifti_dir={dir}", *flags, f"--benchmark_repetitions={reps}",
         "--benchmark_min_time=0.2", "--benchmark_format=json"],
        check=True, capture_output=True, text=True)
    for b in json.loads(run.stdout)["benchmarks"]:
        if b.get("run_type") == "iteration":
            name = b["run_name"].removesuffix("/real_time")
            samples[name].append(b["real_time"] / 1e3)  # reported in ms


def octave_lines(script, samples):
    """Runs an Octave script that prints lines "<name> <seconds>" and adds them to the samples."""
    run = subprocess.run(["octave-cli", "--no-gui", "--norc", "--quiet", "--no-window-system",
                          "--eval", script], capture_output=True, text=True)
    lines = [l for l in run.stdout.splitlines() if l.strip()]
    if run.returncode != 0 or not lines:
        raise RuntimeError(run.stdout + run.stderr)
    for line in lines:
        name, seconds = line.split()
        samples[name].append(float(seconds))


def cpp_samples(dir, reps, samples):
    bench_nifti_samples(dir, reps, samples)


def octave_samples(dir, reps, samples):
    octave_lines(OCTAVE_TIMING.format(toolbox=BUILD / "toolbox", dir=dir, reps=reps), samples)


def nibabel_samples(dir, reps, samples):
    for _ in range(reps):
        for kind in KINDS:
            for ext in ("gz", "nii"):
                name = f"{kind}.nii.gz" if ext == "gz" else f"{kind}.nii"
                start = time.perf_counter()
                image = nib.load(str(Path(dir) / name), mmap=False)
                data = np.asanyarray(image.dataobj)
                samples[f"read/{ext}/{kind}/nibabel"].append(time.perf_counter() - start)
                out = Path(dir) / f"out_nibabel_{name}"
                start = time.perf_counter()
                nib.save(nib.Nifti1Image(data, image.affine, image.header), str(out))
                samples[f"write/{ext}/{kind}/nibabel"].append(time.perf_counter() - start)
                del data, image


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--repetitions", type=int, default=3)
    args = parser.parse_args()

    samples = defaultdict(list)
    with tempfile.TemporaryDirectory(prefix="bench_nifti.") as dir:
        for r in range(args.rounds):
            print(f"round {r + 1} of {args.rounds}", flush=True)
            cpp_samples(dir, args.repetitions, samples)
            octave_samples(dir, args.repetitions, samples)
            nibabel_samples(dir, args.repetitions, samples)
        sizes = {}
        for kind in KINDS:
            ours = Path(dir) / f"{kind}.nii.gz"
            with gzip.open(ours) as f:
                inflated = f.read()
            with gzip.open(Path(dir) / f"zlib_{kind}.nii.gz") as f:
                assert f.read() == inflated, "zlib's file holds other bytes"
            check = subprocess.run(["gzip", "-t", str(ours)], capture_output=True, text=True)
            assert check.returncode == 0, check.stderr
            sizes[kind] = [(label, (Path(dir) / name).stat().st_size) for label, name in (
                ("ours", f"{kind}.nii.gz"), ("zlib default level", f"zlib_{kind}.nii.gz"),
                ("nibabel", f"out_nibabel_{kind}.nii.gz"))]

    median = {name: statistics.median(values) for name, values in samples.items()}
    print(f"\n{'benchmark':36s} {'median ms':>10s} {'samples':>8s}")
    for name in sorted(median):
        print(f"{name:36s} {1e3 * median[name]:10.1f} {len(samples[name]):8d}")

    print(f"\n{'ratio':66s} {'x':>6s}")
    for kind in KINDS:
        for a, b in (("read/gz/{}/loadNeuroVolume", "read/gz/{}/zlib_gzread"),
                     ("read/gz/{}/loadNeuroVolume", "read/gz/{}/nibabel"),
                     ("read/gz/{}/nifti", "read/gz/{}/zlib_gzread"),
                     ("write/gz/{}/saveNeuroVolume", "write/gz/{}/zlib_gzwrite"),
                     ("write/gz/{}/saveNeuroVolume", "write/gz/{}/nibabel"),
                     ("write/gz/{}/nifti", "write/gz/{}/zlib_gzwrite"),
                     ("read/nii/{}/loadNeuroVolume", "read/nii/{}/stdio_fread"),
                     ("read/nii/{}/loadNeuroVolume", "read/nii/{}/nibabel"),
                     ("read/nii/{}/nifti", "read/nii/{}/stdio_fread"),
                     ("write/nii/{}/saveNeuroVolume", "write/nii/{}/stdio_fwrite"),
                     ("write/nii/{}/nifti", "write/nii/{}/stdio_fwrite")):
            a, b = a.format(kind), b.format(kind)
            print(f"{a + ' / ' + b:66s} {median[a] / median[b]:6.3f}")

    print("\ncompressed files (gzip -t passes on ours; zlib's inflates to the same bytes)")
    for kind in KINDS:
        zlib = dict(sizes[kind])["zlib default level"]
        for label, size in sizes[kind]:
            print(f"  {kind:8s} {label:20s} {size:10d} bytes  {100 * (size / zlib - 1):+6.2f} % of zlib's")


if __name__ == "__main__":
    main()
