#!/usr/bin/env bash
# Peak memory of the volume plug-ins: the maximum resident set (/usr/bin/time -v) of an Octave process
# that loads or saves one 256 x 256 x 256 volume (single: 64 MiB; as the double array of the INR
# functions: 128 MiB) with the plug-ins of a toolbox folder. Each line is one fresh process; the first
# is the floor, an Octave holding the single array read from a plain file.
#
# Usage: bash bench/volume_memory.sh [toolbox folder, default build/toolbox] [folder of the files]
# The files are written by the toolbox measured unless the second argument names a folder that holds
# them already (volume.nii, volume.nii.gz, volume.inr.gz and the files of other writers below), so
# that two builds can read the same files. Other writers give one gzip member of header and voxels:
# gzip -6, pigz -6 and nibabel of the .nii, gzip -6 of the inflated .inr.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
toolbox=$(cd "${1:-$here/../build/toolbox}" && pwd)
work=${2:-}
if [[ -z $work ]]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

octave() {
  octave-cli --no-gui --norc --quiet --no-window-system --eval "addpath('$toolbox'); $1" \
    2> >(grep -v "ignoring const execution_exception& while preparing to exit" >&2)
}

if [[ ! -f $work/volume.inr.gz ]]; then
  # A CT-like body in integer steps with some noise, filling the cube.
  octave "[x, y, z] = ndgrid (single (0:255)); r = sqrt ((x - 128).^2 + (y - 128).^2 + (1.2 * (z - 128)).^2);
          randn ('seed', 11); V = round ((r < 100) .* (1000 + 40 * sin (x / 9) .* cos (y / 13)) + 12 * randn (size (r), 'single'));
          clear x y z r; evalc ('saveNeuroVolume (''$work/volume.nii'', V); saveNeuroVolume (''$work/volume.nii.gz'', V); saveBlockVolume (''$work/volume.inr.gz'', double (V))');"
  gzip -6 -c "$work/volume.nii" > "$work/volume_gzip.nii.gz"
  pigz -6 -c "$work/volume.nii" > "$work/volume_pigz.nii.gz"
  /usr/bin/python3 -c "import nibabel as nib, numpy as np, sys
i = nib.load(sys.argv[1]); nib.save(nib.Nifti1Image(np.asanyarray(i.dataobj), i.affine, i.header), sys.argv[2])" \
    "$work/volume.nii" "$work/volume_nibabel.nii.gz"
  gzip -dc "$work/volume.inr.gz" | gzip -6 > "$work/volume_gzip.inr.gz"
fi

peak() {
  local label=$1 script=$2 kb
  kb=$( { /usr/bin/time -v octave-cli --no-gui --norc --quiet --no-window-system \
            --eval "addpath('$toolbox'); $script" > /dev/null; } 2>&1 |
        sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p')
  printf '  %-44s %8.1f MiB\n' "$label" "$(echo "$kb / 1024" | bc -l)"
}

echo "Peak resident memory, $toolbox"
peak "Octave holding the single array (.nii load)" "I = loadNeuroVolume ('$work/volume.nii');"
peak "loadNeuroVolume of the .nii.gz" "I = loadNeuroVolume ('$work/volume.nii.gz');"
for writer in gzip pigz nibabel; do
  peak "loadNeuroVolume of the .nii.gz of $writer" "I = loadNeuroVolume ('$work/volume_$writer.nii.gz');"
done
peak "saveNeuroVolume to .nii.gz (after a .nii load)" \
     "I = loadNeuroVolume ('$work/volume.nii'); evalc ('saveNeuroVolume (''$work/out.nii.gz'', I)');"
peak "loadBlockVolume of the .inr.gz (doubles)" "evalc ('I = loadBlockVolume (''$work/volume.inr.gz'');');"
peak "loadBlockVolume of the .inr.gz of gzip" "evalc ('I = loadBlockVolume (''$work/volume_gzip.inr.gz'');');"
peak "saveBlockVolume to .inr.gz (after that load)" \
     "evalc ('I = loadBlockVolume (''$work/volume.inr.gz''); saveBlockVolume (''$work/out.inr.gz'', I);');"
