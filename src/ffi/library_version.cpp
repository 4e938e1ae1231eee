// SPDX-License-Identifier: Apache-2.0
// The release string of this build, for hosts to log. It sits outside the
// generated-binding contract: no interface blob describes it and it adds no
// checksum, so a release bump never invalidates generated bindings.
#include "ffi/export.hpp"
#include "orvane_core.h"

// Set from the project version by the build, so the string cannot drift from
// the package's version.
#ifndef ORVANE_CORE_VERSION_STRING
#error "ORVANE_CORE_VERSION_STRING must be defined by the build"
#endif

ORVANE_EXPORT const char* orvane_core_version() { return ORVANE_CORE_VERSION_STRING; }
