"""NIfTI-1 files exchanged between the toolbox and independent tools.

saved:  files that saveNeuroVolume writes (uint8, single, double; .nii and .nii.gz) are read by
        nibabel with the same shape, values and spacing, and nifti_tool -check_hdr accepts them.
        A uint16 file (datatype 4) is read by nibabel as int16, as the toolbox's help says. The
        compressed files, and a larger one, pass gzip -t and hold two gzip members (header, then the
        rest); an INR file that saveBlockVolume writes passes gzip -t and gzip -dc gives its bytes.
loaded: files that nibabel writes (uint8 and float32; .nii and .nii.gz) load with loadNeuroVolume
        to the same values and spacing, and so do the .nii file compressed by gzip (one member with
        the file name in its header), in many members, and with bytes after the last member; a 4-D
        file (a time series) and one with intensity scaling load their stored first volume with the
        warning that names what is left out.

Both directions build the same volume from the voxel indices, in numpy and in Octave, so that
values compare exactly.
"""
import argparse
import gzip
import subprocess
import zlib
import sys
import tempfile
from pathlib import Path

import nibabel as nib
import numpy as np

SHAPE = (7, 5, 3)
SPACING = (1.5, 2.0, 2.5)
OCTAVE_INDEX = "[i, j, k] = ndgrid (0:6, 0:4, 0:2); v = i + 7 * j + 35 * k;"

# Each volume: numpy dtype, the numpy values, the Octave expression of the same values.
VOLUMES = {
    "uint8": (np.uint8, lambda v: (2 * v + 3).astype(np.uint8), "uint8 (2 * v + 3)"),
    "single": (np.float32, lambda v: ((v - 50) / 8).astype(np.float32), "single ((v - 50) / 8)"),
    "double": (np.float64, lambda v: (v - 50) / 7, "(v - 50) / 7"),
    "uint16": (np.uint16, lambda v: (300 * v).astype(np.uint16), "uint16 (300 * v)"),
}

failures = []


def check(condition, label):
    print(("ok    " if condition else "FAIL  ") + label)
    if not condition:
        failures.append(label)


def indices():
    i, j, k = np.meshgrid(*(np.arange(n, dtype=np.float64) for n in SHAPE), indexing="ij")
    return i + 7 * j + 35 * k


def octave(args, script):
    toolbox = args.toolbox.replace("'", "''")
    command = [args.octave, "--no-gui", "--norc", "--quiet", "--no-window-system",
               "--eval", f"addpath ('{toolbox}'); {script}"]
    return subprocess.run(command, capture_output=True, text=True)


def saved(args, work):
    files = []
    script = [OCTAVE_INDEX]
    for name, (_, _, expression) in VOLUMES.items():
        for ext in (".nii", ".nii.gz"):
            path = work / f"{name}{ext}"
            files.append((name, path))
            script.append(f"evalc (\"saveNeuroVolume ('{path}', {expression}, [1.5 2 2.5])\");")
    run = octave(args, " ".join(script))
    check(run.returncode == 0, "Octave wrote the files")
    if run.returncode != 0:
        print(run.stdout, run.stderr)
        return

    v = indices()
    for name, path in files:
        dtype, values, _ = VOLUMES[name]
        if path.suffix == ".gz":
            test = subprocess.run(["gzip", "-t", str(path)], capture_output=True, text=True)
            check(test.returncode == 0, f"{path.name}: gzip -t {test.stderr.strip()}")
            check(gzip_members(path) == (2, True), f"{path.name}: members {gzip_members(path)}")
        image = nib.load(str(path))
        data = np.asanyarray(image.dataobj)
        check(image.shape == SHAPE, f"{path.name}: shape {image.shape}")
        check(image.header.get_zooms() == SPACING, f"{path.name}: spacing {image.header.get_zooms()}")
        if name == "uint16":
            # Datatype 4 is signed 16-bit to every other reader; values below 2^15 still agree.
            check(data.dtype == np.int16, f"{path.name}: nibabel reads datatype 4 as {data.dtype}")
            check(np.array_equal(data.astype(np.uint16), values(v)), f"{path.name}: values")
            continue
        check(data.dtype == dtype, f"{path.name}: dtype {data.dtype}")
        check(np.array_equal(data, values(v)), f"{path.name}: values")
        tool = subprocess.run([args.nifti_tool, "-check_hdr", "-infiles", str(path)],
                              capture_output=True, text=True)
        check(f"header IS GOOD for file {path}" in tool.stdout,
              f"{path.name}: nifti_tool -check_hdr: {tool.stdout.strip()} {tool.stderr.strip()}")


def gzip_members(path):
    """The number of gzip members of a file, and whether only they make it up."""
    data, members = path.read_bytes(), 0
    while data:
        d = zlib.decompressobj(16 + zlib.MAX_WBITS)
        d.decompress(data)
        if not d.eof:
            return members, False
        members, data = members + 1, d.unused_data
    return members, True


def compressed(args, work):
    """A volume large enough for many deflate blocks, and an INR file, against gzip and nibabel."""
    nii, inr = work / "big.nii.gz", work / "big.inr.gz"
    expression = "single (mod (i + 3 * j + 7 * k, 251) .* (i < 60))"
    script = (f"[i, j, k] = ndgrid (0:95, 0:79, 0:63); v = {expression};"
              f" evalc (\"saveNeuroVolume ('{nii}', v, [1.5 2 2.5]); saveBlockVolume ('{inr}', double (v))\");")
    run = octave(args, script)
    check(run.returncode == 0, "Octave wrote the large files")
    if run.returncode != 0:
        print(run.stdout, run.stderr)
        return
    i, j, k = np.meshgrid(np.arange(96), np.arange(80), np.arange(64), indexing="ij")
    values = (np.mod(i + 3 * j + 7 * k, 251) * (i < 60)).astype(np.float32)
    for path in (nii, inr):
        test = subprocess.run(["gzip", "-t", str(path)], capture_output=True, text=True)
        check(test.returncode == 0, f"{path.name}: gzip -t {test.stderr.strip()}")
        check(gzip_members(path) == (2, True), f"{path.name}: members {gzip_members(path)}")
    image = nib.load(str(nii))
    check(np.array_equal(np.asanyarray(image.dataobj), values), f"{nii.name}: nibabel reads the values")
    inflated = subprocess.run(["gzip", "-dc", str(inr)], capture_output=True).stdout
    check(inflated[:14] == b"#INRIMAGE-4#{\n" and len(inflated) == 256 + 4 * values.size
          and np.array_equal(np.frombuffer(inflated[256:], np.float32), values.ravel(order="F")),
          f"{inr.name}: gzip -dc gives the header and the values")


def loaded(args, work):
    v = indices()
    affine = np.diag(SPACING + (1.0,))
    script = [OCTAVE_INDEX, "ok = true; label = {'FAIL', 'ok  '};"]
    for name in ("uint8", "single"):
        dtype, values, expression = VOLUMES[name]
        for ext in (".nii", ".nii.gz"):
            path = work / f"nibabel_{name}{ext}"
            image = nib.Nifti1Image(values(v), affine)
            image.set_data_dtype(dtype)
            nib.save(image, str(path))
            script.append(
                f"[I, s] = loadNeuroVolume ('{path}');"
                f" same = isequal (class (I), '{name}') && isequal (I, {expression})"
                f" && isequal (s, [1.5 2 2.5]);"
                f" printf ('%s  {path.name}: class %s, size %s, spacing %s\\n',"
                f" label{{same + 1}}, class (I), mat2str (size (I)), mat2str (s));"
                f" ok = ok && same;")
    # Other writers of compressed files: gzip itself, many members, bytes after the last member.
    raw = (work / "nibabel_single.nii").read_bytes()
    (work / "gzip_cli.nii").write_bytes(raw)
    subprocess.run(["gzip", "-9", "-f", str(work / "gzip_cli.nii")], check=True)
    forms = {"gzip_cli.nii.gz": (work / "gzip_cli.nii.gz").read_bytes()}
    forms["members.nii.gz"] = b"".join(gzip.compress(raw[at:at + 100]) for at in range(0, len(raw), 100))
    forms["trailing.nii.gz"] = gzip.compress(raw) + b"trailing bytes"
    for name, data in forms.items():
        path = work / name
        path.write_bytes(data)
        script.append(
            f"[I, s] = loadNeuroVolume ('{path}');"
            f" same = isequal (I, single ((v - 50) / 8)) && isequal (s, [1.5 2 2.5]);"
            f" printf ('%s  {name}\\n', label{{same + 1}}); ok = ok && same;")
    # What nibabel writes for a series of 4 volumes and for scaled uint8 data (slope 2, intercept 1).
    series = work / "nibabel_series.nii.gz"
    volumes = np.stack([VOLUMES["single"][1](v) + t for t in range(4)], axis=3)
    nib.save(nib.Nifti1Image(volumes, affine), str(series))
    scaled = work / "nibabel_scaled.nii"
    image = nib.Nifti1Image(VOLUMES["uint8"][1](v), affine)
    image.set_data_dtype(np.uint8)
    image.header.set_slope_inter(2.0, 1.0)
    nib.save(image, str(scaled))
    for path, expression, text, ident in (
            (series, VOLUMES["single"][2], f"{series} holds 4 volumes: only the first is returned", "volumes"),
            (scaled, VOLUMES["uint8"][2], f"{scaled} asks for intensity scaling (scl_slope 2, scl_inter 1):"
                                          " the stored values are returned unscaled", "scaling")):
        script.append(
            f"lastwarn (''); I = loadNeuroVolume ('{path}'); [text, id] = lastwarn ();"
            f" same = isequal (I, {expression}) && strcmp (text, 'loadNeuroVolume: {text}')"
            f" && strcmp (id, 'quor:loadNeuroVolume:{ident}');"
            f" printf ('%s  {path.name}: the stored first volume, warning [%s] (%s)\\n',"
            f" label{{same + 1}}, text, id);"
            f" ok = ok && same;")
    script.append("exit (! ok);")
    run = octave(args, " ".join(script))
    print(run.stdout, end="")
    check(run.returncode == 0, "loadNeuroVolume reads the nibabel files and the other compressed forms")
    if run.returncode != 0:
        print(run.stderr)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("direction", choices=["saved", "loaded", "compressed"])
    parser.add_argument("--octave", required=True)
    parser.add_argument("--toolbox", required=True)
    parser.add_argument("--nifti-tool", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        {"saved": saved, "loaded": loaded, "compressed": compressed}[args.direction](args, Path(work))
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
