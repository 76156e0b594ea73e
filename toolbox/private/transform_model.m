function model = transform_model(opts, Xn, Yn)
% The transformation being estimated, in normalised coordinates, at its start (the identity), with
% what its M-step needs: the frame of its posterior moments, and for "nonrigid" the kernel matrix
% of Yn (rank 0, or M: all its eigenvectors) or its k leading eigenvectors (a rank k, or "auto":
% kernel_rank).
  [M, D] = size(Yn);
  model = struct('method', opts.method, 'scale', opts.scale, 'reflection', opts.reflection, ...
                 's', 1, 'R', eye(D), 't', zeros(D, 1), 'beta', opts.beta, 'lambda', opts.lambda, ...
                 'rank', opts.rank, 'G', [], 'Q', [], 'eigenvalues', [], 'W', zeros(M, D), ...
                 'frame', moments_frame(Xn, Yn));
  if strcmp(opts.method, 'nonrigid')
    if ischar(opts.rank)
      [model.Q, model.eigenvalues] = kernel_rank(Yn, opts.beta, opts.threads);
    elseif opts.rank > 0 && opts.rank < M
      [model.Q, model.eigenvalues] = kernel_eigenbasis(Yn, opts.beta, opts.rank, opts.threads);
    end
    model.rank = size(model.Q, 2);
    if isempty(model.Q)
      model.G = kernel_matrix(Yn, opts.beta);
    end
  end
end
