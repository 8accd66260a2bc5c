#pragma once

#include "process/error.h"
#include "sealedexec/key.h"
#include "sealedexec/key_file.h"

namespace sealedexec {

// The deployment's key, held once for the whole process.

/// Opens the deployment's key file, keyFilePath(getenv(kKeyFileVariable), runningSetId()), now:
/// a set-ID run needs its privilege for this open only. The key is still read only by the first
/// call of sealingKey, which also reports a failure to open. Later calls do nothing.
void openSealingKeyFile();

/// The deployment's key, read from the key file (opened first, when openSealingKeyFile was not
/// called) on the first call only; every later call gives the same key or the same error. When a
/// set-ID run passed over another file that kKeyFileVariable names, the error ends with
/// " (SEALED_EXEC_KEY_FILE is ignored by a set-group-ID sealed-exec)"; when no file is there at
/// all (and the run is not set-ID), with how to make a key and name it. Not for concurrent first
/// calls.
process::Result<const Key*> sealingKey();

/// Overwrites the key that sealingKey holds. Later calls of sealingKey give the zeroed key.
void wipeSealingKey();

}  // namespace sealedexec
