% Volumes saved and loaded again: a synthetic scan as NIfTI-1 (saveNeuroVolume, loadNeuroVolume;
% .nii.gz and .nii) and as INR (saveBlockVolume, loadBlockVolume), and a vector field and a tensor
% field as INR. The example prints the size, spacing and file size of each and the difference of
% the round trip against what each format promises to keep, then converts the NIfTI-1 scan to INR
% in three lines; the files go to a temporary folder that is removed at the end.
rand('seed', 15); randn('seed', 15); %#ok<RAND>

% A scan of 64 by 48 by 32 voxels of 0.9 by 0.9 by 2.5 mm: an ellipsoid of smooth intensity with a
% brighter core, some texture and noise, in double precision.
sz = [64 48 32];
spacing = [0.9 0.9 2.5];
[x, y, z] = ndgrid(linspace(-1, 1, sz(1)), linspace(-1, 1, sz(2)), linspace(-1, 1, sz(3)));
r2 = (x / 0.85) .^ 2 + (y / 0.7) .^ 2 + (z / 0.9) .^ 2;
scan = (r2 < 1) .* (600 + 300 * exp(-6 * r2) + 40 * sin(9 * x) .* cos(7 * y)) + 5 * rand(sz);
% Its gradient, a 3-component vector field, and a 6-component tensor field (the upper triangle of
% the gradient's outer product, per voxel).
[gy, gx, gz] = gradient(scan, spacing(2), spacing(1), spacing(3));
field = cat(4, gx, gy, gz);
tensor = cat(4, gx .* gx, gx .* gy, gx .* gz, gy .* gy, gy .* gz, gz .* gz);
fprintf('scan: %d x %d x %d voxels of %g x %g x %g mm, values %.1f to %.1f\n', sz, spacing, ...
        min(scan(:)), max(scan(:)));

folder = tempname();
mkdir(folder);
try
  % Each round trip: a name, the double original, what is saved and how, what the load must give
  % back (what the format keeps), and the bytes of header and voxels before compression.
  trips = {
    'scan.nii.gz',   'NIfTI', scan,   single(scan), single(scan),          352 + 4 * prod(sz)
    'scan_u16.nii',  'NIfTI', scan,   uint16(scan), uint16(scan),          352 + 2 * prod(sz)
    'scan.inr.gz',   'INR',   scan,   scan,         double(single(scan)),  256 + 4 * prod(sz)
    'field.inr.gz',  'INR',   field,  field,        double(single(field)), 256 + 4 * 3 * prod(sz)
    'tensor.inr.gz', 'INR',   tensor, tensor,       tensor,                256 + 8 * 6 * prod(sz)
  };
  fprintf('\nWhat the volume functions print, for the first NIfTI and the first INR file:\n');
  results = cell(size(trips, 1), 1);
  for k = 1:size(trips, 1)
    [name, kind, original, saved, kept, raw] = trips{k, :};
    file = fullfile(folder, name);
    quiet = k ~= 1 && k ~= 3;
    if strcmp(kind, 'NIfTI')
      call = ['saveNeuroVolume(file, saved, spacing); ' ...
              '[back, spacing_back] = loadNeuroVolume(file, 1);'];
    else
      call = ['saveBlockVolume(file, saved, spacing); ' ...
              '[back, spacing_back] = loadBlockVolume(file);'];
    end
    if quiet
      evalc(call);
    else
      eval(call);
    end
    if ~isequal(class(back), class(kept)) || ~isequal(size(back), size(kept))
      error('example_5_volumes: %s loads as a %s %s array, not as a %s %s one', name, ...
            mat2str(size(back)), class(back), mat2str(size(kept)), class(kept));
    end
    % The difference to the double original, and to what the format keeps of it (which must be
    % none), with the spacing in single precision.
    difference = max(abs(double(back(:)) - original(:)));
    lost = max(abs(double(back(:)) - double(kept(:))));
    info = dir(file);
    results{k} = sprintf('%-14s %-6s %-7s %-16s %-22s %9d %9d %12.3g %12.3g', name, kind, ...
                         class(back), mat2str(size(back)), mat2str(spacing_back, 6), info.bytes, ...
                         raw, difference, lost);
    if ~(lost == 0 && isequal(spacing_back, double(single(spacing))))
      fprintf('%s\n', results{k});
      error('example_5_volumes: the round trip of %s does not give back what the format keeps', ...
            name);
    end
  end
  fprintf('\n%-14s %-6s %-7s %-16s %-22s %9s %9s %12s %12s\n', 'file', 'format', 'class', ...
          'size', 'spacing back', 'bytes', 'raw', 'max |diff|', 'lost');
  fprintf('%s\n', results{:});
  fprintf(['max |diff| is against the double original: a single or uint16 NIfTI volume comes ' ...
           'back as saved,\nINR stores 32-bit floats except for six components, kept bit for ' ...
           'bit. lost is against what\nthe format keeps and must be 0. bytes is the file, raw ' ...
           'its header and voxels; INR files are\nalways gzip-compressed.\n']);

  % The uint16 file's datatype code: 4, which other tools read as signed 16-bit.
  fid = fopen(fullfile(folder, 'scan_u16.nii'), 'r', 'ieee-le');
  fseek(fid, 70, 'bof');
  datatype = fread(fid, 1, 'int16');
  fclose(fid);
  fprintf(['datatype code of scan_u16.nii: %d (uint16 for loadNeuroVolume; nibabel and FSL ' ...
           'read code 4 as int16)\n'], datatype);
  if datatype ~= 4
    error('example_5_volumes: scan_u16.nii has datatype %d, not 4', datatype);
  end

  % A NIfTI volume as INR in three lines: saveBlockVolume takes what loadNeuroVolume returns (a
  % single array here; uint8 and uint16 too) and stores it as 32-bit floats, every value kept.
  fprintf('\nscan.nii.gz converted to INR:\n');
  [I, voxel] = loadNeuroVolume(fullfile(folder, 'scan.nii.gz'));
  saveBlockVolume(fullfile(folder, 'converted.inr.gz'), I, voxel);
  [J, voxel_inr] = loadBlockVolume(fullfile(folder, 'converted.inr.gz'));
  if ~isequal(J, double(I)) || ~isequal(voxel_inr, voxel)
    error('example_5_volumes: the INR copy of scan.nii.gz holds other values or another spacing');
  end
  fprintf('the INR copy holds every one of the %d values of the %s volume, and its spacing\n', ...
          numel(I), class(I));
catch err
  delete(fullfile(folder, '*'));
  rmdir(folder);
  rethrow(err);
end
delete(fullfile(folder, '*'));
rmdir(folder);
