// What a netplay session demands of the disc each player mounts (filled by the host from the
// game description). The disc identity declares it (cdrom/disc/disc_identity.h), which checks it.
#pragma once

#include "cdrom/disc/disc_identity.h"
