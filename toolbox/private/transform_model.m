function model = transform_model(opts, Xn, Yn)
% The transformation being estimated, in normalised coordinates, at its start (the identity), with
% what its M-step needs: the frame of its posterior moments, and for "nonrigid" the kernel matrix
% of Yn (rank 0) or its leading eigenvectors.
  [M, D] = size(Yn);
  model = struct('method', opts.method, 'scale', opts.scale, 'reflection', opts.reflection, ...
                 's', 1, 'R', eye(D), 't', zeros(D, 1), 'beta', opts.beta, 'lambda', opts.lambda, ...
                 'rank', opts.rank, 'G', [], 'Q', [], 'eigenvalues', [], 'W', zeros(M, D), ...
                 'frame', moment_frame(Xn, Yn));
  if strcmp(opts.method, 'nonrigid')
    if opts.rank == 0
      model.G = gauss_kernel_matrix(Yn, opts.beta);
    else
      [model.Q, model.eigenvalues] = kernel_eigenbasis(Yn, opts.beta, opts.rank);
    end
  end
end
