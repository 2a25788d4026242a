// Every spill file stays open while it exists (its lock marks its owner as
// alive), so a push of many notes needs many descriptors at once.
#pragma once

namespace ck {

// Raises the soft limit on open files to the hard one; failures are ignored.
void raiseOpenFileLimit();

}  // namespace ck
