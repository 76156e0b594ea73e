"""loadNeuroVolume of .nii.gz files that other tools wrote: the two 256 x 256 x 256 float32 volumes of
bench_volumes.hpp ("smooth", "zeros75"), each compressed by

  - this toolbox (two gzip members, the header and then the voxels),
  - gzip -6 and pigz -6 of the plain .nii (one member holding header and voxels),
  - nibabel (one member, gzip level 1),

and loaded, in one run, by

  - loadNeuroVolume in Octave (the plug-in a user calls),
  - the library's read in C++ (bench_nifti --writers),
  - zlib's gzread of the whole file into a fresh buffer (bench_nifti --writers),
  - nibabel (nib.load and np.asanyarray of its dataobj).

Run from the source tree after building (needs build/toolbox and build/bench/bench_nifti):

    /usr/bin/python3 bench/bench_nifti_writers.py [--rounds 3] [--repetitions 3] [--compare TOOLBOX]

--compare times the loadNeuroVolume of another toolbox folder too (an earlier build), in the same rounds.

Each round runs the three programs one after the other, so that drift on a noisy machine spreads over
all of them; the medians over every sample of every round are reported, with their ratios.
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time
from collections import defaultdict
from pathlib import Path

import nibabel as nib
import numpy as np

from bench_nifti import BUILD, KINDS, bench_nifti_samples, octave_lines

WRITERS = ("toolbox", "gzip", "pigz", "nibabel")

OCTAVE_TIMING = """
addpath ('{toolbox}');
files = {{{files}}};
for r = 1:{reps}
  for i = 1:rows (files)
    tic; I = loadNeuroVolume (fullfile ('{dir}', files{{i, 1}})); t = toc;
    printf ('read/%s/{name} %.6f\\n', files{{i, 2}}, t);
    clear I
  end
end
"""


def file_name(writer, kind):
    return f"{kind}.nii.gz" if writer == "toolbox" else f"{writer}_{kind}.nii.gz"


def write_files(dir):
    # bench_nifti writes <kind>.nii and <kind>.nii.gz; the filter times nothing.
    subprocess.run([str(BUILD / "bench" / "bench_nifti"), f"--nifti_dir={dir}", "--benchmark_filter=^$"],
                   check=True, capture_output=True)
    for kind in KINDS:
        plain = Path(dir) / f"{kind}.nii"
        for tool in ("gzip", "pigz"):
            with open(Path(dir) / file_name(tool, kind), "wb") as out:
                subprocess.run([tool, "-6", "-c", str(plain)], stdout=out, check=True)
        image = nib.load(str(plain))
        nib.save(nib.Nifti1Image(np.asanyarray(image.dataobj), image.affine, image.header),
                 str(Path(dir) / file_name("nibabel", kind)))


def octave_samples(dir, reps, samples, toolbox=BUILD / "toolbox", name="loadNeuroVolume"):
    files = "; ".join(f"'{file_name(w, k)}', '{w}/{k}'" for w in WRITERS for k in KINDS)
    octave_lines(OCTAVE_TIMING.format(toolbox=toolbox, dir=dir, reps=reps, files=files, name=name), samples)


def nibabel_samples(dir, reps, samples):
    for _ in range(reps):
        for writer in WRITERS:
            for kind in KINDS:
                start = time.perf_counter()
                image = nib.load(str(Path(dir) / file_name(writer, kind)), mmap=False)
                data = np.asanyarray(image.dataobj)
                samples[f"read/{writer}/{kind}/nibabel"].append(time.perf_counter() - start)
                del data, image


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--compare", type=Path)
    args = parser.parse_args()

    samples = defaultdict(list)
    with tempfile.TemporaryDirectory(prefix="bench_nifti_writers.") as dir:
        write_files(dir)
        sizes = {(w, k): (Path(dir) / file_name(w, k)).stat().st_size for w in WRITERS for k in KINDS}
        for r in range(args.rounds):
            print(f"round {r + 1} of {args.rounds} (load average {os.getloadavg()[0]:.1f})", flush=True)
            bench_nifti_samples(dir, args.repetitions, samples, "--writers")
            octave_samples(dir, args.repetitions, samples)
            if args.compare:
                octave_samples(dir, args.repetitions, samples, args.compare.resolve(), "compared")
            nibabel_samples(dir, args.repetitions, samples)

    median = {name: statistics.median(values) for name, values in samples.items()}
    print(f"\n{'benchmark':40s} {'median ms':>10s} {'samples':>8s}")
    for name in sorted(median):
        print(f"{name:40s} {1e3 * median[name]:10.1f} {len(samples[name]):8d}")

    compared = f" {'compared/zlib':>14s}" if args.compare else ""
    print(f"\n{'file':22s} {'bytes':>10s} {'load/zlib':>10s} {'nibabel/load':>13s} {'library/zlib':>13s}"
          + compared)
    for writer in WRITERS:
        for kind in KINDS:
            at = f"read/{writer}/{kind}/"
            load, zlib = median[at + "loadNeuroVolume"], median[at + "zlib_gzread"]
            line = (f"{writer + ' ' + kind:22s} {sizes[(writer, kind)]:10d} {load / zlib:10.3f} "
                    f"{median[at + 'nibabel'] / load:13.3f} {median[at + 'nifti'] / zlib:13.3f}")
            if args.compare:
                line += f" {median[at + 'compared'] / zlib:14.3f}"
            print(line)


if __name__ == "__main__":
    main()
