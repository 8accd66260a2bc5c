/*
 * Gives kBuiltInKeyFile its text from a build setting; building without one fails.
 */
#include "sealedexec/key_file.h"

#ifndef SEALED_EXEC_DEFAULT_KEY_FILE
#error "SEALED_EXEC_DEFAULT_KEY_FILE must be defined by the build"
#endif

namespace sealedexec {

extern const char kBuiltInKeyFile[] = SEALED_EXEC_DEFAULT_KEY_FILE;

}  // namespace sealedexec
