// A library that loads but has none of the names the program looks up in the system library it
// stands in for.
int qib_nameless_library_marker = 1;
