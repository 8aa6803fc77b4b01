// The headers under test come in by -include.
