#pragma once

#include <string>

// Moves the folder from into the folder to, where it keeps its name (to is created when
// missing); or, when to is empty, deletes from with everything in it, permanently. Returns 0 on
// success (also when from and to are the same text, or when from already lies directly in to:
// nothing moves), else a nonzero error number. A move is a rename; across file systems the tree
// is copied and the source removed only once the copy is complete (a failed copy is removed
// again). When a folder of that name already exists in to, the trees are merged, files of the
// same name being replaced. A folder is never moved into itself or one of its own folders.
int MoveOrDeleteFolder(const std::string& from, const std::string& to);
