// A shared library without the plug-in entry points, for fg_run to refuse.
extern "C" int not_an_entry_point() { return 0; }
