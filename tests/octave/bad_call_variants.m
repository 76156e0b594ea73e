function values = bad_call_variants (v)
  % VALUES = bad_call_variants (V): V (a real double array) in each of the forms that a function
  % reading doubles must refuse, with the same size where the class allows it: char, cell, struct,
  % logical, complex (also with a zero imaginary part), sparse, integer and single arrays. Sparse
  % arrays are two-dimensional only, so for other sizes that form is a 2-by-2 sparse matrix.
  sz = size (v);
  if (numel (sz) == 2)
    sp = sparse (v);
  else
    sp = sparse (eye (2));
  end
  values = {char(65 + zeros(sz)), num2cell(v), repmat(struct("a", 1), sz), true(sz), complex(v, 1), ...
            complex(v, 0), sp, int8(v), uint16(v), int32(v), int64(v), single(v)};
end
