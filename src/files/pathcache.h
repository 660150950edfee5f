// The path cache's internal calls for the search path's builder. Main thread.
#pragma once

#include <qib/qib_files.h>

namespace qib {

// A folder tree of a search path may hold at most this many files and folders; past it the
// walk and the cache stop, with one warning for the tree (docs/search-paths.md).
constexpr long kTreeEntryLimit = 50000;
long tree_entry_limit();
void set_tree_entry_limit(long limit); // tests; 0 restores kTreeEntryLimit

// pathcache_addfolder within a budget: each file taken counts one off `room`. False when the
// budget ran out before the folder did (what was taken stays); `err` gets the first error.
bool pathcache_addfolder_within(t_pathcache *x, short path, long &room, short &err);

} // namespace qib
