// Standard input, output and error, open whatever the parent left.
#pragma once

namespace ck {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is not open. A
// parent may start the helper with one closed; the next file the helper
// opened would then take its number, and replies or log lines meant for the
// host would be written into it (a store, a token file). Call first thing,
// before any other file is opened.
void openMissingStandardDescriptors();

}  // namespace ck
