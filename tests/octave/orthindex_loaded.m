function t = orthindex_loaded (field, value)
  % T = orthindex_loaded (FIELD, VALUE): an "orthindex" object whose one field FIELD holds VALUE (with
  % FIELD "", an object without fields), made as reading a file back makes one: load builds the
  % object from the saved fields without calling the constructor, so nothing is checked.
  file = [tempname() ".txt"];
  c = {value};
  save ("-text", file, "c");
  text = fileread (file);
  if (isempty (field))
    body = "# length: 0\n";
  else
    body = ["# length: 1\n# name: " field "\n" text(strfind (text, "# type: cell")(1):end)];
  end
  fid = fopen (file, "w");
  fprintf (fid, "%s", ["# name: t\n# type: class\n# classname: orthindex\n" body]);
  fclose (fid);
  t = load (file).t;
  delete (file);
end
