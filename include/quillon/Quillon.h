#pragma once

// libquillon: a fingerprint module on a serial line, its templates and their backups, a simulated module for
// tests, and a decoder of captured traffic.

#include "quillon/Backup.h"
#include "quillon/Conformance.h"
#include "quillon/Decode.h"
#include "quillon/Errors.h"
#include "quillon/Module.h"
#include "quillon/Scan.h"
#include "quillon/Simulator.h"
#include "quillon/Template.h"
#include "quillon/Version.h"
